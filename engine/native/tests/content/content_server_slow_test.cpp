// The map-package server's idle time-out and its behaviour under a flood, with real clients on
// 127.0.0.1: curl, raw sockets and tools/oracles/content_flood.py.

#include "content_server_support.h"
#include "content_test_support.h"
#include "drav_native/content/content_server.h"
#include "drav_test/python.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace drav_content_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// State numbers as the kernel prints them in /proc/net/tcp. A socket is in CLOSE_WAIT when its
// peer has closed and its own process has not yet done so.
constexpr int kTcpEstablished = 0x01;
constexpr int kTcpCloseWait = 0x08;

// The TCP state of the socket of process `pid` whose peer port is `port` (from /proc), or -1.
int peer_socket_state(pid_t pid, std::uint16_t port) {
    // First collects the inode numbers of the process's sockets, then looks for a row of the IPv4
    // table that has one of them and the wanted peer port. A process that is gone has no readable
    // fd folder, which leaves the set empty and the answer -1.
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        // A link reads like "socket:[12345]", 14 characters long: 8 are skipped in front, and a
        // length of 14 - 9 = 5 leaves "12345" without the closing bracket.
        if (target.starts_with("socket:[")) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The columns are split at white space, and the inode is the tenth of them, so the ones
        // before it have to be read too.
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        const auto colon = remote.find(':');
        if (colon == std::string::npos || inodes.count(inode) == 0) continue;
        // Addresses are written in hex as address:port, so "0100007F:1F90" gives port 0x1F90 =
        // 8080.
        if (std::stoul(remote.substr(colon + 1), nullptr, 16) != port) continue;
        return static_cast<int>(std::stoul(state, nullptr, 16));
    }
    return -1;
}

// Three clients run side by side against a server in its own process: a curl with silent input, a
// raw socket that sends nothing and one that sends its request late.
TEST(ContentServerIdle, SilentClientsAreDisconnectedAfterTenSecondsAndSlowRequestsServed) {
    drav_test::TempDir temp;
    const Package package = make_package(1000, 8, 0x81);
    const fs::path path = temp.path() / package.published_name();
    write_file(path, package.bytes);
    ServerProcess server(temp, "127.0.0.1", path, package);
    ASSERT_NE(server.port(), 0);
    const std::string url = "telnet://127.0.0.1:" + std::to_string(server.port());

    // sleep 15 | curl telnet://...: curl's input stays open for 15 s and never carries a byte.
    int pipe_ends[2];
    // The write end becomes sleep's output and the read end curl's input. The parent closes its
    // own copies once both have started; a write end kept open here would stop curl from ever
    // seeing the end of its input.
    ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
    // Taken before the clients start, so the measured time can only be a little longer than the
    // real idle time, not shorter.
    const auto began = std::chrono::steady_clock::now();
    Child sleeper({"/bin/sleep", "15"}, temp.path(), -1, pipe_ends[1]);
    Child telnet({curl_path(), "-sS", url}, temp.path(), pipe_ends[0]);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);

    // A raw socket that stays silent, and one that completes its request after 5 s.
    RawExchange quiet;
    RawExchange late;
    const std::string request =
        "GET /maps/" + package.identity_hex() + ".oxmap HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // raw_exchange blocks, so each exchange has its own thread. The results are read only after
    // the joins.
    std::thread quiet_thread([&] { quiet = raw_exchange(server.port(), "", 20s); });
    std::thread late_thread([&] { late = raw_exchange(server.port(), request, 20s, 5s); });

    // curl's telnet mode lingers until its input ends, so the disconnection is read from its
    // socket: ESTABLISHED until the server closes it, CLOSE_WAIT afterwards.
    std::optional<std::chrono::steady_clock::duration> disconnected;
    bool established = false;
    // Ends when the server closes the connection, when curl exits or after 16 s. The state is
    // sampled every 50 ms, which is also about the error of the measured time.
    while (std::chrono::steady_clock::now() - began < 16s && !telnet.wait(0ms)) {
        const auto state = peer_socket_state(telnet.pid(), server.port());
        // Shows that the connection was really found open before it was seen closed.
        if (state == kTcpEstablished) established = true;
        if (state == kTcpCloseWait) {
            disconnected = std::chrono::steady_clock::now() - began;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    telnet.signal(SIGTERM);
    (void)telnet.wait(5s);
    quiet_thread.join();
    late_thread.join();
    sleeper.signal(SIGKILL);

    EXPECT_TRUE(established);
    ASSERT_TRUE(disconnected.has_value()) << "curl telnet was never disconnected";
    // Ten seconds with half a second to spare below. The upper bound of 14.5 s stays under the 15
    // s of sleep, so the end of curl's input cannot be mistaken for the server's time-out.
    EXPECT_GE(*disconnected, 9500ms);
    EXPECT_LT(*disconnected, 14500ms) << "disconnected by the server, not by the end of its input";
    EXPECT_EQ(telnet.out(), "") << "no answer bytes";

    EXPECT_TRUE(quiet.closed);
    EXPECT_EQ(quiet.received, "");
    EXPECT_GE(quiet.elapsed, 9500ms);
    // The exchange itself would wait for 20 s, so an end before 14.5 s came from the server.
    EXPECT_LT(quiet.elapsed, 14500ms);

    EXPECT_TRUE(late.closed);
    EXPECT_EQ(status_line(late.received), "HTTP/1.1 200 OK");
    // The body begins after the empty line that ends the headers; the 4 skips its "\r\n\r\n".
    EXPECT_EQ(late.received.substr(late.received.find("\r\n\r\n") + 4),
              std::string(package.bytes.begin(), package.bytes.end()));
}

TEST(ContentServerFlood, DownloadsSurviveAFloodOfMisbehavingConnections) {
    drav_test::TempDir temp;
    const Package package = make_package(2 * 1024 * 1024, 9, 0x82);
    const fs::path path = temp.path() / package.published_name();
    write_file(path, package.bytes);
    ASSERT_EQ(networkContentHostStart("127.0.0.1", 0, package.identity_hex().c_str(),
                                      package.digest_hex().c_str(), path.c_str()),
              0);
    // The server was started on port 0, so the real port has to be asked for before any client can
    // be given a URL.
    const std::uint16_t port = networkContentHostPort();
    const std::string url =
        "http://127.0.0.1:" + std::to_string(port) + "/maps/" + package.identity_hex() + ".oxmap";

    // The server is pumped on this thread only; every client is another process.
    std::atomic<bool> flood_done{false};
    drav_test::PythonResult flood;
    std::thread flood_thread([&] {
        flood = drav_test::run_python(
            "content_flood.py", {std::to_string(port), "--connections", "200", "--silent", "8",
                                 "--identity", package.identity_hex()});
        // Set after the result is stored, so the main loop goes on pumping until the script has
        // ended. The result itself is read only after the join.
        flood_done = true;
    });
    // Ten downloads run through the flood, each into its own file. Curl gives up after 170 s,
    // before the 200 s deadline of the pump loop, so a stuck download ends with an error of its
    // own.
    std::vector<std::unique_ptr<Child>> downloads;
    for (int n = 0; n < 10; ++n)
        downloads.push_back(std::make_unique<Child>(
            std::vector<std::string>{curl_path(), "-sS", "--max-time", "170", "-o",
                                     (temp.path() / ("download-" + std::to_string(n))).string(),
                                     url},
            temp.path()));

    std::map<std::int32_t, std::uint64_t> results;
    auto longest = std::chrono::nanoseconds(0);
    // wait(0ms) only looks and does not block, which matters because no client gets an answer
    // while this thread is not pumping.
    auto all_done = [&] {
        if (!flood_done) return false;
        for (auto& d : downloads)
            if (!d->wait(0ms)) return false;
        return true;
    };
    const auto deadline = std::chrono::steady_clock::now() + 200s;
    while (!all_done() && std::chrono::steady_clock::now() < deadline) {
        const auto before = std::chrono::steady_clock::now();
        const std::int32_t result = networkContentHostPump(262'144);
        // Only the pump call is timed, not the sleep or the checks on the children.
        longest = std::max(longest, std::chrono::steady_clock::now() - before);
        ++results[result];
        if (result == 1) std::this_thread::sleep_for(200us);
    }
    flood_thread.join();

    std::set<std::int32_t> seen;
    for (const auto& [result, count] : results)
        seen.insert(result);
    // The answer -4 is accepted here, among clients that misbehave on purpose, whereas
    // pumped_exchanges takes only 0 and 1.
    for (const std::int32_t result : seen)
        EXPECT_TRUE(result == 0 || result == 1 || result == -4) << "pump answered " << result;
    // A pump that blocked on a socket would take as long as its peer: seconds, not milliseconds.
    EXPECT_LT(longest, 2s) << "a pump blocked";
    std::printf("pump results:");
    for (const auto& [result, count] : results)
        std::printf(" %d=%llu", result, static_cast<unsigned long long>(count));
    std::printf("; longest pump %lld us\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(longest).count()));

    EXPECT_EQ(flood.status, 0) << flood.err;
    // The 8 is the number passed as --silent: each silent connection must have been closed, and
    // without a byte of answer.
    EXPECT_NE(flood.out.find("silent_closed=8 silent_bytes=0"), std::string::npos) << flood.out;
    for (int n = 0; n < 10; ++n) {
        // A curl that is still running has no exit status yet, which does not equal 0, so it fails
        // here without blocking.
        EXPECT_EQ(downloads[n]->wait(0ms), 0) << n << ": " << downloads[n]->err();
        EXPECT_EQ(read_bytes(temp.path() / ("download-" + std::to_string(n))), package.bytes) << n;
    }

    // Afterwards a fresh request is still served.
    Child fresh({curl_path(), "-sS", "--max-time", "60", "-D-", "-o",
                 (temp.path() / "fresh").string(), url},
                temp.path());
    // This curl needs the pump as well, so the loop polls it instead of waiting; a blocking wait
    // would leave its request unanswered.
    while (!fresh.wait(0ms) && std::chrono::steady_clock::now() < deadline + 60s)
        if (networkContentHostPump(262'144) == 1) std::this_thread::sleep_for(200us);
    EXPECT_EQ(fresh.wait(0ms), 0) << fresh.err();
    // With -D- the headers go to curl's output while the body goes to the file, so the output
    // starts with the status line.
    EXPECT_EQ(status_line(fresh.out()), "HTTP/1.1 200 OK");
    EXPECT_EQ(read_bytes(temp.path() / "fresh"), package.bytes);
    networkContentHostStop();
}

}  // namespace
