// LAN discovery over the host's real transport, inside a network namespace of its own (run by
// ctest under `unshare -rn` with a veth pair, 10.77.0.1/24 on v0 and the default route through
// it), against tools/oracles/lan_advertiser.py on port 47070: the broadcast query reaches the
// advertiser from 10.77.0.1, the loopback one from 127.0.0.1, and nothing leaves the namespace.

#include "drav_client_network/client_network.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"
#include "network_test_support.h"
#include "openssl_packet_crypto.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using drav_client_network::ClientNetworkServices;
using drav_client_network::RenderedClientNetwork;
using drav_client_network::RenderedLanDiscovery;
using drav_client_network::RenderedNetworkConfig;

// Takes the port in host byte order and returns what sendto returned: the byte count, or -1 on
// failure. The socket is not bound, so the kernel picks the source port.
long send_to(const char* address, std::uint16_t port, std::string_view bytes) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    const long sent = ::sendto(fd, bytes.data(), bytes.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    return sent;
}

// Runs the script on a thread of its own for as long as the object lives. The thread writes
// result_, which is read after the join, so the two need no lock.
class Advertiser {
  public:
    explicit Advertiser(std::vector<std::string> options) {
        std::vector<std::string> args = {"--log", dir_.file("log").string(), "--ready-file",
                                         dir_.file("ready").string()};
        args.insert(args.end(), options.begin(), options.end());
        // args is captured by copy because the local vector is gone once the constructor returns,
        // while the thread still runs.
        thread_ = std::thread(
            [this, args] { result_ = drav_test::run_python("lan_advertiser.py", args); });
        // A query sent before the script listens would be lost, so construction waits for the
        // ready file. After 10 s it returns regardless.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(dir_.file("ready")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
    }
    ~Advertiser() { stop(); }
    void stop() {
        // Makes a second call harmless: a test may stop the script early and the destructor then
        // finds nothing to join.
        if (!thread_.joinable()) return;
        send_to("127.0.0.1", 47070, "quit");
        thread_.join();
        // Since the destructor comes through here too, a script that exits with an error fails the
        // test that started it, with its stderr as the message.
        EXPECT_EQ(result_.status, 0) << result_.err;
    }
    // The queries it saw: sender address, nonce and sequence per line.
    std::vector<std::string> queries() const {
        std::ifstream in(dir_.file("log"));
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

  private:
    drav_test::TempDir dir_;
    std::thread thread_;
    drav_test::PythonResult result_;
};

struct NullLog : drav_host_api::LogSink {
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord&) noexcept override {
        // The empty braces are the success value of std::expected, so logging cannot be what fails
        // an update.
        return {};
    }
};

class Discovery : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must exist before configure runs: the port the transport was bound to is read from the
        // text printed meanwhile. 0 stands for no port found.
        drav_native_test::StdoutCapture capture;
        ASSERT_TRUE(network_.configure(services(), RenderedNetworkConfig::discovery(), {}));
        port_ = drav_native_test::bound_port(capture.text(), "0.0.0.0").value_or(0);
    }
    void TearDown() override { host_.shutdown_transport(); }

    ClientNetworkServices services() { return {host_, crypto_, log_}; }
    void update(float dt) {
        const auto r = network_.update(services(), dt);
        // A fatal assertion leaves this helper alone; the calling test is marked failed but runs
        // on.
        ASSERT_TRUE(r.has_value()) << r.error();
    }
    // An update that queries, time for the answers, and one that reads them.
    void round(float dt = 1.0f) {
        // At the default 1.0 the timer is due whatever it held, so a round sends one query. The
        // closing update adds no time, so it neither queries again nor ages a server.
        update(dt);
        std::this_thread::sleep_for(150ms);
        update(0.0f);
    }
    const RenderedLanDiscovery& discovery() const {
        return std::get<RenderedLanDiscovery>(network_.state());
    }
    std::vector<std::string> addresses() const {
        std::vector<std::string> out;
        for (const auto& s : network_.servers())
            out.emplace_back(s.endpoint.address().as_str());
        return out;
    }

    // Declared ahead of network_, the host, crypto and log are destroyed after it.
    drav_entry_abi::RawProductHost host_ = drav_native_test::network_product_host();
    drav_session_test::OpenSslPacketCrypto crypto_;
    NullLog log_;
    RenderedClientNetwork network_;
    std::uint16_t port_ = 0;
};

// Counts matching lines, not matches: a line holding the text twice counts once.
std::size_t count(const std::vector<std::string>& lines, const std::string& what) {
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const std::string& l) { return l.find(what) != std::string::npos; }));
}

TEST_F(Discovery, QueriesEachEndpointOnceAndKeepsTheTimersRemainder) {
    Advertiser advertiser({});
    update(0.0f);  // the timer starts full
    update(0.0f);
    // 2.5 s spans two periods but sends one query: the whole seconds are dropped and 0.5 stays.
    // Two queries to two endpoints make the four log lines below.
    update(2.5f);
    EXPECT_EQ(discovery().query_timer, 0.5f);
    std::this_thread::sleep_for(150ms);
    // The log is read after the script has ended, when nothing more can be added to it.
    advertiser.stop();
    const auto queries = advertiser.queries();
    ASSERT_EQ(queries.size(), 4u);
    EXPECT_EQ(count(queries, "\"from\": \"10.77.0.1\""), 2u);
    EXPECT_EQ(count(queries, "\"from\": \"127.0.0.1\""), 2u);
    // The closing brace is part of the text so that sequence 1 does not also match 10 or 12.
    EXPECT_EQ(count(queries, "\"sequence\": 1}"), 2u);
    EXPECT_EQ(count(queries, "\"sequence\": 2}"), 2u);
}

TEST_F(Discovery, AServerIsListedUnderItsLanAddress) {
    Advertiser advertiser({"--server-id", "alpha", "--join-port", "47111"});
    round();
    ASSERT_EQ(network_.servers().size(), 1u);
    EXPECT_EQ(network_.servers()[0].endpoint.address().as_str(), "10.77.0.1");
    // The port listed is the advertised join port, not 47070, where the query went.
    EXPECT_EQ(network_.servers()[0].endpoint.port(), 47111);
    EXPECT_EQ(network_.servers()[0].advertisement.fields().server_id.as_str(), "alpha");

    // Configured again: a new transport, an empty list, the first query at once.
    ASSERT_TRUE(network_.configure(services(), RenderedNetworkConfig::discovery(), {}));
    EXPECT_TRUE(network_.servers().empty());
    EXPECT_EQ(discovery().query_timer, 1.0f);
    round();
    EXPECT_EQ(network_.servers().size(), 1u);
}

TEST_F(Discovery, AServerFirstSeenOnLoopbackMovesToItsLanAddress) {
    Advertiser advertiser({"--server-id", "alpha", "--loopback-first", "1"});
    round();
    EXPECT_EQ(addresses(), std::vector<std::string>{"127.0.0.1"});
    round();
    // Comparing the whole list shows that the loopback entry was replaced, not joined by a second
    // one.
    EXPECT_EQ(addresses(), std::vector<std::string>{"10.77.0.1"});
}

TEST_F(Discovery, OnlyTheFourNewestNoncesAreAnswers) {
    // The newest four nonces lag by 0 to 3 queries, so 3 is the last lag accepted and 4 the first
    // refused. Six rounds are enough for either lag to occur.
    for (const auto& [stale, listed] : {std::pair{"4", false}, std::pair{"3", true}}) {
        SCOPED_TRACE(stale);
        ASSERT_TRUE(network_.configure(services(), RenderedNetworkConfig::discovery(), {}));
        Advertiser advertiser({"--server-id", "alpha", "--stale", stale});
        for (int i = 0; i < 6; ++i)
            round();
        EXPECT_EQ(!network_.servers().empty(), listed);
    }
}

TEST_F(Discovery, AServerExpiresInTheUpdateItsAgeReachesThreeAndAHalfSeconds) {
    {
        // The inner scope ends the script, so no later answer can reset the server's age.
        Advertiser advertiser({"--server-id", "alpha"});
        round();
    }
    ASSERT_EQ(network_.servers().size(), 1u);
    // Six steps of 0.5 bring the age from 0 to 3.0, and the seventh to 3.5. Halves are exact in a
    // float, so comparing for equality is sound.
    for (int i = 0; i < 6; ++i)
        update(0.5f);
    EXPECT_EQ(network_.servers().size(), 1u);
    EXPECT_EQ(network_.servers()[0].age, 3.0f);
    update(0.5f);
    EXPECT_TRUE(network_.servers().empty());
}

TEST_F(Discovery, TheSixtyFifthServerIsNotListedAndNoDatagramFailsTheUpdate) {
    Advertiser advertiser({"--count", "65"});
    ASSERT_NE(port_, 0);
    // Junk sent to the client's own port ahead of the query; update() would report a failure if
    // reading it were an error.
    ASSERT_EQ(send_to("127.0.0.1", port_, std::string(1401, 'x')), 1401);
    update(1.0f);
    std::this_thread::sleep_for(300ms);
    // Several updates, so the answers need not all be read in one; zero time keeps the servers
    // from ageing meanwhile.
    for (int i = 0; i < 6; ++i)
        update(0.0f);
    ASSERT_EQ(network_.servers().size(), 64u);
    // A full list turns the newcomer away instead of dropping an earlier entry for it.
    for (const auto& s : network_.servers())
        EXPECT_NE(s.advertisement.fields().server_id.as_str(), "server-65");
}

}  // namespace
