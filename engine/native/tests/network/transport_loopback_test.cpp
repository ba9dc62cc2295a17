// The UDP transport over real sockets on 127.0.0.1, with a Python peer at the other end:
// receiving, sending, binding, the error line, the drop and reorder hooks and peer equivalence.
// Most cases go through the product's RawProductHost over the real host functions.

#include "drav_native/network/udp_transport.h"
#include "drav_test/temp_dir.h"
#include "network_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace transport_loopback_test {

namespace {

using namespace drav_native_test;
using drav_host_api::HostNetworkError;
using drav_host_api::NetworkBind;
using drav_host_api::NetworkDatagramBuffer;
using drav_host_api::NetworkEndpoint;
using NetKind = HostNetworkError::Kind;

// A global, because the table's send entry is a plain function pointer and cannot carry a capture.
// It outlives a test, so a test that reads it must set it to 0 first.
int g_sendCalls = 0;
// Counts a call and passes it on unchanged to the real send function. The test can thus tell a
// datagram refused by the product from one that the host was asked to send.
std::int32_t counting_send(void* context, const std::uint8_t* payload, std::uint64_t length,
                           const char* address, std::uint32_t address_length, std::uint16_t port) {
    ++g_sendCalls;
    return dravProductApplicationHostSendNetworkV1(context, payload, length, address,
                                                   address_length, port);
}

// What the receiving peer reported: the source port and payload of each datagram.
struct PeerLog {
    // The two lists run in step: the port and the payload at one index belong to the same
    // datagram, in the order of arrival.
    std::vector<std::uint16_t> ports;
    std::vector<std::string> payloads;  // hexadecimal
    bool done = false;
};

// Reads the peer's output word by word. After "got" come a port and a hexadecimal payload, "done"
// marks a regular end, and other words are passed over.
PeerLog parse_peer(const drav_test::PythonResult& result) {
    PeerLog log;
    std::istringstream lines(result.out);
    std::string word;
    while (lines >> word) {
        if (word == "got") {
            unsigned port = 0;
            std::string hex;
            lines >> port >> hex;
            log.ports.push_back(static_cast<std::uint16_t>(port));
            log.payloads.push_back(hex);
        } else if (word == "done") {
            log.done = true;
        }
    }
    return log;
}

// The peer's own port from the "port N" line of the send mode.
std::uint16_t sender_port(const drav_test::PythonResult& result) {
    // Takes the first two words of the output. If the first is not "port" the answer is 0, which
    // callers treat as failure because no sender has that port.
    std::istringstream in(result.out);
    std::string word;
    unsigned port = 0;
    in >> word >> port;
    return word == "port" ? static_cast<std::uint16_t>(port) : 0;
}

// The peer takes payloads as hexadecimal on its command line and reports them the same way, so
// this serves both for building its arguments and for checking its log.
std::string hex_of(std::string_view text) {
    return to_hex(bytes_of(text));
}

// Lets a test demand an exact number of log lines, so a line printed twice is noticed as well as a
// missing one.
std::size_t count_of(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Returns a copy of the counters as they stand now. They count from the reset in SetUp and go on
// across a shutdown, so a later call can show higher numbers.
drav_native::NetworkTransportTelemetry telemetry() {
    drav_native::NetworkTransportTelemetry t = {};
    networkGetTransportTelemetry(&t);
    return t;
}

// Gives each test a closed transport, hooks switched off, counters at zero and a fresh capture of
// standard output. The capture matters for more than the log checks: the port chosen by the system
// is learned from the line it holds.
class TransportLoopback : public ::testing::Test {
  protected:
    // The hook variables are read when the transport is initialised, so values inherited from the
    // environment must be gone before a test binds.
    void SetUp() override {
        ::unsetenv("DRAV_NETWORK_DROP_EVERY");
        ::unsetenv("DRAV_NETWORK_REORDER_EVERY");
        networkResetTransportTelemetry();
        capture_.emplace();
    }
    // The transport is closed while the capture still runs, so that its shutdown line lands there.
    // The variables are removed so that no hook reaches the next test.
    void TearDown() override {
        networkShutdown();
        ::unsetenv("DRAV_NETWORK_DROP_EVERY");
        ::unsetenv("DRAV_NETWORK_REORDER_EVERY");
        capture_.reset();
    }

    // Holds all that was printed since SetUp, not just what is new since the last call, so counts
    // of a line add up over a whole test.
    std::string log() const { return capture_->text(); }

    // Binds 127.0.0.1 on a system-chosen port through the table function; the port from its line.
    std::uint16_t bind_loopback() {
        // EXPECT is used because ASSERT returns without a value and does not compile in a function
        // that returns one. Callers see a failure as port 0.
        EXPECT_EQ(dravProductApplicationHostInitializeNetworkV1(nullptr, "127.0.0.1", 9, 0), 0);
        // The call reports success but not which port the system picked, so the number has to be
        // taken from the bound line in the log.
        const auto port = bound_port(log(), "127.0.0.1");
        EXPECT_TRUE(port.has_value()) << log();
        return port.value_or(0);
    }

    // Waits for a receiving peer's "ready" datagram; the peer's port, or 0.
    std::uint16_t meet_peer() {
        // The peer starts in a process of its own and needs some time, hence the waiting poll. Its
        // port is known from the source of this first datagram, which also takes "ready" out of
        // the queue before the test polls for itself.
        const auto ready = poll_until_datagram();
        if (!ready || ready->payload != bytes_of("ready") || ready->address != "127.0.0.1")
            return 0;
        return ready->port;
    }

    // Sends the one-byte texts through the table function, each answering 0.
    void send_texts(std::uint16_t port, const std::vector<std::string>& texts) {
        // One call for each text, in the order given. The hook tests rely on this, since the drop
        // and reorder periods count send requests.
        for (const auto& text : texts) {
            const Bytes payload = bytes_of(text);
            EXPECT_EQ(dravProductApplicationHostSendNetworkV1(nullptr, payload.data(),
                                                              payload.size(), "127.0.0.1", 9, port),
                      0)
                << text;
        }
    }

    // Optional so that SetUp and TearDown decide when the capture starts and ends.
    std::optional<StdoutCapture> capture_;
};

// Follows three datagrams from the peer to the product's buffer. The peer has finished before the
// first poll, so the datagrams wait in the socket's queue and each poll can be expected to succeed
// at once.
TEST_F(TransportLoopback, ProductReceivesDatagramsFromThePeer) {
    auto host = network_product_host();
    ASSERT_TRUE(host.initialize_transport(NetworkBind{"127.0.0.1", 0}));
    const auto port = bound_port(log(), "127.0.0.1");
    ASSERT_TRUE(port.has_value()) << log();
    EXPECT_NE(*port, 0);
    EXPECT_EQ(networkIsInitialized(), 1);

    // "fill:1400:5a" asks for 1400 bytes of 0x5A, which is the largest payload the transport takes
    // in. The other items are plain hexadecimal.
    const auto peer =
        run_peer({"send", std::to_string(*port), hex_of("first"), "fill:1400:5a", "01"});
    ASSERT_EQ(peer.status, 0) << peer.err;
    const std::uint16_t peer_port = sender_port(peer);
    ASSERT_NE(peer_port, 0);

    const Bytes expected[] = {bytes_of("first"), Bytes(1400, 0x5A), Bytes{0x01}};
    // One buffer serves all polls. Going from 1400 bytes down to 1 shows that the length is set
    // anew and nothing of the longer datagram remains in view.
    NetworkDatagramBuffer buffer;
    for (const auto& payload : expected) {
        const auto got = host.poll_datagram(buffer);
        ASSERT_TRUE(got.has_value()) << drav_host_api::debug_string(got.error());
        ASSERT_TRUE(*got);
        EXPECT_EQ(Bytes(buffer.payload().begin(), buffer.payload().end()), payload);
        EXPECT_EQ(buffer.source(), *NetworkEndpoint::try_new("127.0.0.1", peer_port));
    }
    // An empty queue is no error: the result has a value, and that value is false. The buffer must
    // then have lost the length and source of the third datagram.
    const auto fourth = host.poll_datagram(buffer);
    ASSERT_TRUE(fourth.has_value());
    EXPECT_FALSE(*fourth);
    EXPECT_EQ(buffer.length(), 0u);
    EXPECT_EQ(buffer.source().port(), 0);

    const auto t = telemetry();
    EXPECT_EQ(t.received_datagrams, 3u);
    EXPECT_EQ(t.received_bytes, 5u + 1400u + 1u);
    // The fourth poll accounts for this one.
    EXPECT_EQ(t.empty_polls, 1u);
    EXPECT_EQ(t.receive_failures, 0u);
}

TEST_F(TransportLoopback, ProductSendsToThePeer) {
    g_sendCalls = 0;
    // Replaces one entry of the table and leaves the rest real, so the datagrams still go out.
    auto host = network_product_host([](drav_entry_abi::HostServicesTableV1& t) {
        t.datagram_transport.send_network = &counting_send;
    });
    ASSERT_TRUE(host.initialize_transport(NetworkBind{"127.0.0.1", 0}));
    const auto port = bound_port(log(), "127.0.0.1");
    ASSERT_TRUE(port.has_value());

    // The peer is told where to send its "ready" and that it should wait for two datagrams.
    PythonPeer peer({"receive", std::to_string(*port), "2"});
    const std::uint16_t peer_port = meet_peer();
    ASSERT_NE(peer_port, 0);
    const auto to = *NetworkEndpoint::try_new("127.0.0.1", peer_port);

    Bytes largest(1200);
    // The pattern repeats every 251 bytes, so it does not line up with blocks of 256: byte 0 is 0
    // while byte 256 is 5. A block that was moved or repeated would change the payload.
    for (std::size_t i = 0; i < largest.size(); ++i)
        largest[i] = static_cast<std::uint8_t>(i % 251);
    ASSERT_TRUE(host.send_datagram(to, largest));
    ASSERT_TRUE(host.send_datagram(to, bytes_of("x")));
    EXPECT_EQ(g_sendCalls, 2);

    // One byte above the limit of 1200 for sending, which is lower than the 1400 accepted when
    // receiving.
    const auto too_long = host.send_datagram(to, Bytes(1201, 1));
    ASSERT_FALSE(too_long);
    EXPECT_EQ(too_long.error(), HostNetworkError::of(NetKind::Capacity));
    EXPECT_EQ(g_sendCalls, 2);  // refused before the host was asked

    const PeerLog got = parse_peer(peer.wait());
    ASSERT_EQ(got.payloads.size(), 2u) << peer.wait().out << peer.wait().err;
    EXPECT_EQ(got.payloads[0], to_hex(largest));
    EXPECT_EQ(got.payloads[1], hex_of("x"));
    // The datagrams carry the bound port as their source, so sending uses the bound socket and an
    // answer would reach the same transport.
    EXPECT_EQ(got.ports, (std::vector<std::uint16_t>{*port, *port}));
    EXPECT_TRUE(got.done);
    EXPECT_EQ(telemetry().sent_datagrams, 2u);
    // 1200 bytes and 1 byte; the refused datagram adds nothing.
    EXPECT_EQ(telemetry().sent_bytes, 1201u);
}

// A destination is resolved once for all its sends (a host name would cost the resolver a lookup
// a datagram otherwise); the datagrams still reach it.
TEST_F(TransportLoopback, ADestinationIsResolvedOnceForItsSends) {
    auto host = network_product_host();
    const std::uint16_t port = bind_loopback();
    PythonPeer peer({"receive", std::to_string(port), "3"});
    const std::uint16_t peer_port = meet_peer();
    ASSERT_NE(peer_port, 0);
    // A name and not a number, so that the destination does need the resolver.
    const auto to = NetworkEndpoint::try_new("localhost", peer_port);
    ASSERT_TRUE(to.has_value());
    for (const char* text : {"a", "b", "c"})
        ASSERT_TRUE(host.send_datagram(*to, bytes_of(text))) << text;
    // The first send looks the name up, and the two after it use the address that was kept.
    EXPECT_EQ(telemetry().address_resolutions, 1u);
    EXPECT_EQ(telemetry().sent_datagrams, 3u);
    const PeerLog got = parse_peer(peer.wait());
    EXPECT_EQ(got.payloads, (std::vector<std::string>{hex_of("a"), hex_of("b"), hex_of("c")}));
    EXPECT_EQ(got.ports, (std::vector<std::uint16_t>{port, port, port}));
}

// Thirty-two destinations are kept; a new one past them replaces the one kept longest.
TEST_F(TransportLoopback, TheThirtyTwoDestinationsKeptLongestMakeWayInTurn) {
    auto host = network_product_host();
    bind_loopback();
    // Ports nobody listens on: a datagram to one leaves the socket all the same.
    const auto send_to = [&](std::uint16_t port) {
        // The assertion sits in a lambda, so a failure leaves just the lambda: the test records it
        // and goes on with the next port.
        ASSERT_TRUE(host.send_datagram(*NetworkEndpoint::try_new("127.0.0.1", port), bytes_of("x")))
            << port;
    };
    // Forty different destinations are eight more than are kept, and each is new, so each costs
    // one resolution.
    for (std::uint16_t port = 40001; port <= 40040; ++port)
        send_to(port);
    EXPECT_EQ(telemetry().address_resolutions, 40u);
    // 40033 to 40040 took the places of 40001 to 40008.
    const std::pair<std::uint16_t, std::uint64_t> again[] = {
        {40040, 40}, {40009, 40}, {40033, 40}, {40001, 41}, {40008, 42}};
    // The second number is the total expected after that send. 40040, 40009 and 40033 are still
    // kept, so it stays at 40. 40001 and 40008 were replaced and are looked up again, giving 41
    // and 42. The order of the rows matters: 40009 is next in turn to be replaced, so it must be
    // asked for before 40001 takes a place.
    for (const auto& [port, resolutions] : again) {
        send_to(port);
        EXPECT_EQ(telemetry().address_resolutions, resolutions) << port;
    }
}

TEST_F(TransportLoopback, OversizedAndEmptyDatagrams) {
    auto host = network_product_host();
    const std::uint16_t port = bind_loopback();
    // The peer sends 1401 bytes, "after", an empty datagram (written as "-") and "last", in that
    // order.
    const auto peer = run_peer(
        {"send", std::to_string(port), "fill:1401:aa", hex_of("after"), "-", hex_of("last")});
    ASSERT_EQ(peer.status, 0) << peer.err;

    // This poll calls the table function directly, because the test wants to see the raw status
    // and the caller's own buffer.
    Bytes payload(1400, 0);
    char address[63];
    std::uint64_t length = 0;
    std::uint32_t address_length = 0;
    std::uint16_t source_port = 0;
    EXPECT_EQ(dravProductApplicationHostPollNetworkV1(nullptr, payload.data(), payload.size(),
                                                      &length, address, sizeof address,
                                                      &address_length, &source_port),
              -3);
    // A datagram that does not fit is reported as -3 without a length or a source, so there is
    // nothing a caller could mistake for a short datagram.
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(source_port, 0);
    EXPECT_TRUE(all_zero(payload));  // the truncated bytes are not left behind
    // The line break at the front of the search text makes sure that the message starts a line of
    // its own.
    EXPECT_NE(log().find("\n[network-transport-error] operation=receive count=1 "
                         "policy=power-of-two\n"),
              std::string::npos)
        << log();

    // The oversized datagram is gone; the next one is whole.
    NetworkDatagramBuffer buffer;
    ASSERT_TRUE(host.poll_datagram(buffer).value());
    EXPECT_EQ(Bytes(buffer.payload().begin(), buffer.payload().end()), bytes_of("after"));
    // The poll that meets the empty datagram reads on to the next one.
    ASSERT_TRUE(host.poll_datagram(buffer).value());
    EXPECT_EQ(Bytes(buffer.payload().begin(), buffer.payload().end()), bytes_of("last"));
    const auto nothing = host.poll_datagram(buffer);
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(*nothing);

    const auto t = telemetry();
    // The oversized datagram counts as a failure and not as received, so the two counters do not
    // overlap.
    EXPECT_EQ(t.receive_failures, 1u);
    EXPECT_EQ(t.empty_polls, 2u);  // the empty datagram, then the poll that found nothing
    EXPECT_EQ(t.received_datagrams, 2u);
}

TEST_F(TransportLoopback, SixtyFourEmptyDatagramsAreOnePollThatFindsNothing) {
    auto host = network_product_host();
    const std::uint16_t port = bind_loopback();
    // One empty datagram more than a single poll reads, so that the limit of 64 is reached with
    // one left over.
    std::vector<std::string> items(65, "-");
    items.push_back(hex_of("after"));
    // The arguments are put in from the back to the front: the port first, then "send" before it.
    // The peer gets "send", the port, 65 times "-" and then "after".
    items.insert(items.begin(), std::to_string(port));
    items.insert(items.begin(), "send");
    const auto peer = run_peer(items);
    ASSERT_EQ(peer.status, 0) << peer.err;
    NetworkDatagramBuffer buffer;
    const auto first = host.poll_datagram(buffer);
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(*first);  // 64 empty datagrams read, none with a payload
    // Each empty datagram counts once. Stopping at the limit adds nothing of its own, or this
    // would be 65.
    EXPECT_EQ(telemetry().empty_polls, 64u);
    ASSERT_TRUE(host.poll_datagram(buffer).value());  // the 65th empty one, then "after"
    EXPECT_EQ(Bytes(buffer.payload().begin(), buffer.payload().end()), bytes_of("after"));
    EXPECT_EQ(telemetry().empty_polls, 65u);
}

TEST_F(TransportLoopback, ReceiveFailuresLogAtPowersOfTwo) {
    const std::uint16_t port = bind_loopback();
    // After the insertions the peer gets "send", the port, one item of 1401 bytes, four of 2000
    // and "end". That makes five datagrams above 1400, both just over the limit and well over it.
    std::vector<std::string> items(4, "fill:2000:01");
    items.insert(items.begin(), "fill:1401:01");
    items.push_back(hex_of("end"));
    items.insert(items.begin(), "send");
    items.insert(items.begin() + 1, std::to_string(port));
    ASSERT_EQ(run_peer(items).status, 0);

    Bytes payload(1400);
    char address[63];
    std::uint64_t length;
    std::uint32_t address_length;
    std::uint16_t source_port;
    // Each poll takes one oversized datagram off the queue and answers -3 for it, so five polls
    // are needed to reach "end".
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(dravProductApplicationHostPollNetworkV1(nullptr, payload.data(), payload.size(),
                                                          &length, address, sizeof address,
                                                          &address_length, &source_port),
                  -3);
    const auto last = poll_until_datagram();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->payload, bytes_of("end"));

    const std::string text = log();
    // Five failures give lines at 1, 2 and 4. Spacing them this way keeps a lasting fault from
    // flooding the log while the count in the line still tells how bad it is.
    for (int count : {1, 2, 4})
        EXPECT_EQ(count_of(text, "[network-transport-error] operation=receive count=" +
                                     std::to_string(count) + " policy=power-of-two\n"),
                  1u)
            << count;
    // The blank after the number ends it, so that a count such as 3 could not match the beginning
    // of 30.
    for (int count : {3, 5})
        EXPECT_EQ(count_of(text, "operation=receive count=" + std::to_string(count) + " "), 0u);
    EXPECT_EQ(telemetry().receive_failures, 5u);
}

TEST_F(TransportLoopback, SendFailuresAreCountedAndLogged) {
    auto host = network_product_host();
    bind_loopback();
    // An IPv4 socket cannot reach an IPv6 address.
    const auto to = *NetworkEndpoint::try_new("::1", 9);
    // Three failures are enough to see both sides of the rule: the first and second are logged and
    // the third is counted in silence.
    for (int i = 0; i < 3; ++i) {
        const auto r = host.send_datagram(to, bytes_of("x"));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), HostNetworkError::of(NetKind::Unavailable));
    }
    const std::string text = log();
    EXPECT_EQ(count_of(text,
                       "[network-transport-error] operation=send count=1 "
                       "policy=power-of-two\n"),
              1u);
    EXPECT_EQ(count_of(text, "operation=send count=2 "), 1u);
    EXPECT_EQ(count_of(text, "operation=send count=3 "), 0u);
    EXPECT_EQ(telemetry().send_failures, 3u);
    // A destination no send reached is not kept: each send asked the resolver again.
    EXPECT_EQ(telemetry().address_resolutions, 3u);
    // A failed send must not show up as sent, so sent and failed sends can be read as separate
    // totals.
    EXPECT_EQ(telemetry().sent_datagrams, 0u);
}

TEST_F(TransportLoopback, WildcardBindAndSecondInitialisation) {
    // A null address with length 0 asks for all interfaces and is bound as 0.0.0.0. Null with any
    // other length would be a bad argument.
    ASSERT_EQ(dravProductApplicationHostInitializeNetworkV1(nullptr, nullptr, 0, 0), 0);
    const auto port = bound_port(log(), "0.0.0.0");
    ASSERT_TRUE(port.has_value()) << log();
    EXPECT_NE(*port, 0);

    // Already bound: the address and port are ignored and the first socket stays.
    EXPECT_EQ(dravProductApplicationHostInitializeNetworkV1(nullptr, "127.0.0.1", 9, 1), 0);
    EXPECT_EQ(networkInit("127.0.0.1", 0), 0);
    // Both calls above answered 0 without binding, so a 0 does not mean that the address asked for
    // is in use.
    EXPECT_EQ(count_of(log(), "[network] Bound UDP socket to "), 1u);

    // Sent to the port from the first bind; its arrival shows that the first socket is open and
    // still the one being polled.
    ASSERT_EQ(run_peer({"send", std::to_string(*port), hex_of("still here")}).status, 0);
    const auto got = poll_until_datagram();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->payload, bytes_of("still here"));

    // After shutdown a new initialisation binds afresh.
    networkShutdown();
    EXPECT_NE(log().find("[network] Networking shutdown\n"), std::string::npos);
    EXPECT_EQ(networkIsInitialized(), 0);
    ASSERT_EQ(networkInit("127.0.0.1", 0), 0);
    // The log covers the whole test, so the count is the bind from the beginning plus this one.
    EXPECT_EQ(count_of(log(), "[network] Bound UDP socket to "), 2u);
}

TEST_F(TransportLoopback, BindingAPortAnotherSocketHoldsFails) {
    drav_test::TempDir dir;
    const auto port_file = dir.file("port");
    const auto release = dir.file("release");
    // A separate process takes a port, writes its number to the first file and keeps the port
    // until the second file appears.
    PythonPeer holder({"hold", port_file.string(), release.string()});
    std::uint16_t held = 0;
    // Waits for the holder to report its port, up to 1000 rounds of 10 ms or about ten seconds.
    // The file can exist before the number is in it; the read then leaves 0 and the loop goes
    // round again.
    for (int i = 0; i < 1000 && held == 0; ++i) {
        if (std::filesystem::exists(port_file)) {
            std::ifstream in(port_file);
            unsigned port = 0;
            in >> port;
            held = static_cast<std::uint16_t>(port);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_NE(held, 0);

    auto host = network_product_host();
    const auto r = host.initialize_transport(NetworkBind{"127.0.0.1", held});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), HostNetworkError::of(NetKind::Unavailable));  // the host's -3
    // Tried again through the module function to see the raw -3, which the product turns into
    // Unavailable. This is also why two failure lines are expected below.
    EXPECT_EQ(networkInit("127.0.0.1", held), -3);
    EXPECT_EQ(networkIsInitialized(), 0);
    // The error number is built from EADDRINUSE because its value differs between platforms.
    EXPECT_EQ(count_of(log(), "[network] Failed to bind UDP socket (err=" +
                                  std::to_string(EADDRINUSE) + ")\n"),
              2u)
        << log();
    // A failed bind must not announce a port, since callers read the port from that line.
    EXPECT_EQ(count_of(log(), "Bound UDP socket"), 0u);

    // The temporary stream is closed at the end of this statement, so the release file is complete
    // before the wait begins. Waiting first would hang, as the holder keeps its port until the
    // file is there.
    std::ofstream(release.string()) << "1";
    EXPECT_EQ(holder.wait().status, 0);
}

TEST_F(TransportLoopback, AnAddressThatDoesNotResolveFailsTheBind) {
    // An empty label is refused by the resolver itself, without asking any name server.
    auto host = network_product_host();
    const auto r = host.initialize_transport(NetworkBind{"a..b", 0});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), HostNetworkError::of(NetKind::Unavailable));
    EXPECT_EQ(networkIsInitialized(), 0);
    const std::string text = log();
    // The text inside the brackets comes from the system's resolver and may differ, so just the
    // beginning and the end are compared.
    EXPECT_TRUE(text.starts_with("[network] getaddrinfo failed (")) << text;
    EXPECT_TRUE(text.ends_with(")\n")) << text;
    // A single line break means that this message was the whole log: no bind was tried after the
    // failed lookup.
    EXPECT_EQ(count_of(text, "\n"), 1u);
}

TEST_F(TransportLoopback, DropHookReportsSuccessWithoutSending) {
    ::setenv("DRAV_NETWORK_DROP_EVERY", "3", 1);
    // The bind comes after the variable is set, because the period is read at initialisation.
    const std::uint16_t port = bind_loopback();
    // Nine requests are made and every third is dropped, so six datagrams are what the peer has to
    // wait for. Asking for more would leave it waiting.
    PythonPeer peer({"receive", std::to_string(port), "6"});
    const std::uint16_t peer_port = meet_peer();
    ASSERT_NE(peer_port, 0);
    // Requests 3, 6 and 9 answer 0 like the others, which send_texts checks: a caller cannot tell
    // a dropped datagram from a sent one.
    send_texts(peer_port, {"1", "2", "3", "4", "5", "6", "7", "8", "9"});

    const PeerLog got = parse_peer(peer.wait());
    std::vector<std::string> expected;
    for (const char* text : {"1", "2", "4", "5", "7", "8"})
        expected.push_back(hex_of(text));
    EXPECT_EQ(got.payloads, expected);
    EXPECT_TRUE(got.done);

    const std::string text = log();
    EXPECT_EQ(count_of(text, "\n[network] injected outbound drop packet=3 every=3\n"), 1u) << text;
    EXPECT_EQ(count_of(text, "\n[network] injected outbound drop packet=6 every=3\n"), 1u);
    EXPECT_EQ(count_of(text, "\n[network] injected outbound drop packet=9 every=3\n"), 1u);
    // Together with the three exact lines above, this rules out a drop at any other request.
    EXPECT_EQ(count_of(text, "injected outbound drop"), 3u);
    EXPECT_EQ(telemetry().dropped_datagrams, 3u);
    // Dropped datagrams are kept out of the sent count, so 3 and 6 add up to the nine requests.
    EXPECT_EQ(telemetry().sent_datagrams, 6u);
}

TEST_F(TransportLoopback, HookValuesOutsideTheRangeLeaveItOff) {
    // The two values lie just outside the accepted range of 2 to 1000000. A period of 1 would
    // otherwise drop or hold each datagram.
    for (const char* value : {"1", "1000001"}) {
        SCOPED_TRACE(value);
        ::setenv("DRAV_NETWORK_DROP_EVERY", value, 1);
        ::setenv("DRAV_NETWORK_REORDER_EVERY", value, 1);
        const std::uint16_t port = bind_loopback();
        // Each round needs a new peer, as the old one ends after its three datagrams.
        PythonPeer peer({"receive", std::to_string(port), "3"});
        const std::uint16_t peer_port = meet_peer();
        ASSERT_NE(peer_port, 0);
        send_texts(peer_port, {"1", "2", "3"});
        EXPECT_EQ(parse_peer(peer.wait()).payloads,
                  (std::vector<std::string>{hex_of("1"), hex_of("2"), hex_of("3")}));
        // Without this the next round would keep the socket and hook settings of the first,
        // because initialising a bound transport changes nothing.
        networkShutdown();
    }
    EXPECT_EQ(count_of(log(), "injected"), 0u);
    // Three datagrams in each of two rounds: the counters are not reset by the shutdown between
    // them.
    EXPECT_EQ(telemetry().sent_datagrams, 6u);
}

TEST_F(TransportLoopback, ReorderHookHoldsOneDatagramUntilTheNext) {
    ::setenv("DRAV_NETWORK_REORDER_EVERY", "2", 1);
    const std::uint16_t port = bind_loopback();
    PythonPeer peer({"receive", std::to_string(port), "5"});
    const std::uint16_t peer_port = meet_peer();
    ASSERT_NE(peer_port, 0);

    // With a period of 2, request 1 goes out, 2 is held, 3 goes out and releases 2, 4 is held, and
    // 5 goes out and releases 4.
    const std::size_t held_after[] = {0, 1, 0, 1, 0};
    for (int i = 1; i <= 5; ++i) {
        send_texts(peer_port, {std::to_string(i)});
        EXPECT_EQ(getNetworkHeldDatagramCount(), held_after[i - 1]) << "after request " << i;
    }
    const PeerLog got = parse_peer(peer.wait());
    std::vector<std::string> expected;
    // The request that releases goes first and the held one follows it. Sent the other way round,
    // the datagrams would arrive in their original order and the hook would do nothing.
    for (const char* text : {"1", "3", "2", "5", "4"})
        expected.push_back(hex_of(text));
    EXPECT_EQ(got.payloads, expected);

    const std::string text = log();
    EXPECT_EQ(count_of(text, "\n[network] injected outbound reorder hold packet=2 every=2\n"), 1u)
        << text;
    // The release line names the request that caused it, 3, and not the held datagram, 2.
    EXPECT_EQ(count_of(text, "\n[network] injected outbound reorder release packet=3\n"), 1u);
    EXPECT_EQ(count_of(text, "\n[network] injected outbound reorder hold packet=4 every=2\n"), 1u);
    EXPECT_EQ(count_of(text, "\n[network] injected outbound reorder release packet=5\n"), 1u);
    const auto t = telemetry();
    EXPECT_EQ(t.held_datagrams, 2u);
    EXPECT_EQ(t.released_datagrams, 2u);
    // A held datagram counts as sent once it is released, so all five requests are in the total.
    EXPECT_EQ(t.sent_datagrams, 5u);
}

TEST_F(TransportLoopback, DropComesBeforeTheHold) {
    ::setenv("DRAV_NETWORK_DROP_EVERY", "2", 1);
    ::setenv("DRAV_NETWORK_REORDER_EVERY", "2", 1);
    // Both hooks are set to 2 and so claim the same requests: 2, 4 and 6. The drop takes them
    // first, which leaves 1, 3 and 5 for the peer and nothing to hold.
    const std::uint16_t port = bind_loopback();
    PythonPeer peer({"receive", std::to_string(port), "3"});
    const std::uint16_t peer_port = meet_peer();
    ASSERT_NE(peer_port, 0);
    for (int i = 1; i <= 6; ++i) {
        send_texts(peer_port, {std::to_string(i)});
        // Checked after each request, because a datagram held at 2 and released at 3 would leave
        // no trace in the final count.
        EXPECT_EQ(getNetworkHeldDatagramCount(), 0u);
    }
    EXPECT_EQ(parse_peer(peer.wait()).payloads,
              (std::vector<std::string>{hex_of("1"), hex_of("3"), hex_of("5")}));
    EXPECT_EQ(count_of(log(), "reorder"), 0u);
    EXPECT_EQ(count_of(log(), "injected outbound drop"), 3u);
    EXPECT_EQ(telemetry().held_datagrams, 0u);
}

TEST_F(TransportLoopback, ShutdownFreesAHeldDatagramWithoutSendingIt) {
    ::setenv("DRAV_NETWORK_REORDER_EVERY", "2", 1);
    const std::uint16_t port = bind_loopback();
    // The peer is asked for one datagram but stays a little longer, so that a held datagram sent
    // during the shutdown would still be seen.
    PythonPeer peer({"--linger", "0.5", "receive", std::to_string(port), "1"});
    const std::uint16_t peer_port = meet_peer();
    ASSERT_NE(peer_port, 0);
    // Request 2 meets the period and is held. No third request follows, so the shutdown finds it
    // still waiting.
    send_texts(peer_port, {"1", "2"});
    EXPECT_EQ(getNetworkHeldDatagramCount(), 1u);
    networkShutdown();
    EXPECT_EQ(getNetworkHeldDatagramCount(), 0u);
    EXPECT_EQ(networkIsInitialized(), 0);

    const PeerLog got = parse_peer(peer.wait());
    EXPECT_EQ(got.payloads, std::vector<std::string>{hex_of("1")});
    const auto t = telemetry();
    EXPECT_EQ(t.held_datagrams, 1u);
    // One held and none released: the difference between the two is the datagram that the shutdown
    // threw away.
    EXPECT_EQ(t.released_datagrams, 0u);
    EXPECT_EQ(t.sent_datagrams, 1u);
    EXPECT_EQ(count_of(log(), "[network] Networking shutdown\n"), 1u);

    // The hooks were cleared with the rest; a new initialisation reads the variables again.
    ::unsetenv("DRAV_NETWORK_REORDER_EVERY");
    ASSERT_EQ(networkInit("127.0.0.1", 0), 0);
    const Bytes two = bytes_of("2");
    EXPECT_EQ(
        dravProductApplicationHostSendNetworkV1(nullptr, two.data(), 1, "127.0.0.1", 9, peer_port),
        0);
    EXPECT_EQ(getNetworkHeldDatagramCount(), 0u);
}

TEST_F(TransportLoopback, NotInitializedThroughTheProduct) {
    auto host = network_product_host();
    NetworkDatagramBuffer buffer;
    // The host's -1 reaches the product as NotInitialized, a different error from the Unavailable
    // of a failed bind or send.
    EXPECT_EQ(host.poll_datagram(buffer).error(), HostNetworkError::of(NetKind::NotInitialized));
    EXPECT_EQ(host.send_datagram(*NetworkEndpoint::try_new("127.0.0.1", 9), bytes_of("x")).error(),
              HostNetworkError::of(NetKind::NotInitialized));
    // Shutting down through the product is harmless when nothing was started and prints no line.
    host.shutdown_transport();
    EXPECT_EQ(log(), "");
}

// Resolution needs no socket. localhost comes from the hosts file.
TEST_F(TransportLoopback, PeerEquivalence) {
    auto host = network_product_host();
    struct Case {
        const char* configured;
        std::uint16_t configured_port;
        const char* observed;
        std::uint16_t observed_port;
        std::int32_t status;
        const char* resolved;
    };
    const Case cases[] = {
        {"localhost", 47070, "127.0.0.1", 47070, 0, "127.0.0.1"},
        {"localhost", 47070, "::ffff:127.0.0.1", 47070, 0, "::ffff:127.0.0.1"},
        {"localhost", 47070, "127.0.0.1", 47071, 2, ""},
        {"localhost", 47070, "localhost", 47070, 2, ""},  // observed must be numeric
        {"127.0.0.1", 47070, "127.0.0.2", 47070, 2, ""},
        {"::ffff:127.0.0.1", 5, "127.0.0.1", 5, 0, "127.0.0.1"},
        {"::1", 5, "::1", 5, 0, "::1"},
        {"::1", 5, "127.0.0.1", 5, 2, ""},
        {"127.0.0.1", 5, "::1", 5, 2, ""},
        {"fe80::1%1", 5, "fe80::1", 5, 2, ""},  // same address, other scope
        {"127.0.0.1", 5, "not an address", 5, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.configured) + " / " + c.observed);
        char output[63];
        std::uint32_t length = 99;
        EXPECT_EQ(
            dravProductApplicationHostResolveNetworkPeerV1(
                nullptr, c.configured, static_cast<std::uint32_t>(std::strlen(c.configured)),
                c.configured_port, c.observed, static_cast<std::uint32_t>(std::strlen(c.observed)),
                c.observed_port, output, sizeof output, &length),
            c.status);
        // On a mismatch the length must have been set from 99 to 0, which gives the empty text of
        // those rows.
        EXPECT_EQ(std::string(output, length), c.resolved);

        const auto configured = NetworkEndpoint::try_new(c.configured, c.configured_port);
        const auto observed = NetworkEndpoint::try_new(c.observed, c.observed_port);
        if (!configured || !observed) continue;  // blanks: the product refuses them itself
        // The same pair is asked again through the product, so that its mapping is checked against
        // the raw status of the same row.
        const auto product = host.resolve_equivalent_peer(*configured, *observed);
        if (c.status == 0) {
            ASSERT_TRUE(product.has_value());
            EXPECT_EQ(product->as_str(), c.resolved);
        } else {
            ASSERT_FALSE(product.has_value());
            // Status 2 becomes an error of its own, so a peer that does not match can be told from
            // arguments that were refused.
            EXPECT_EQ(product.error(), HostNetworkError::of(NetKind::AddressMismatch));
        }
    }
    // Same scope: the text keeps it.
    char output[63];
    std::uint32_t length = 0;
    ASSERT_EQ(dravProductApplicationHostResolveNetworkPeerV1(
                  nullptr, "fe80::1%1", 9, 5, "fe80::1%1", 9, 5, output, sizeof output, &length),
              0);
    // Just the beginning is compared, since the system may write the scope as an interface name or
    // as a number.
    EXPECT_TRUE(std::string(output, length).starts_with("fe80::1%")) << std::string(output, length);
}

TEST_F(TransportLoopback, ProductSecureRandom) {
    auto host = network_product_host();
    std::array<std::uint8_t, 32> a{}, b{};
    ASSERT_TRUE(host.secure_random(a));
    ASSERT_TRUE(host.secure_random(b));
    EXPECT_NE(a, b);
    // Filled with 0xAA, so the zeros below show that a refused draw clears the buffer and does not
    // merely leave it alone.
    Bytes big(4097, 0xAA);
    const auto r = host.secure_random(big);
    ASSERT_FALSE(r);
    // Draws are limited to 4096 bytes; the product reports one byte more as Capacity, as it does
    // for a datagram that is too long.
    EXPECT_EQ(r.error(), HostNetworkError::of(NetKind::Capacity));
    EXPECT_TRUE(all_zero(big));
}

}  // namespace

}  // namespace transport_loopback_test
