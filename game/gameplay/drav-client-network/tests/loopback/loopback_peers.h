#pragma once
// What the loopback tests share: the Python server peers, a log that records its lines, a
// transport over the host's that can refuse sends, and `settle`, which waits until a peer has
// answered everything and its answers wait on the client's socket. Tests wait on those
// observable conditions, never on a fixed sleep, so that a busy machine only makes them slower.

#include "drav_host_api/log.h"
#include "drav_host_api/transport.h"
#include "drav_test/python.h"
#include "drav_test/temp_dir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace drav_client_network_test {

using namespace std::chrono_literals;
using drav_host_api::HostNetworkError;
using drav_host_api::NetworkDatagramBuffer;
using drav_host_api::NetworkEndpoint;

// Sends `bytes` from a socket of its own to 127.0.0.1:`port`; the bytes sent.
inline long send_to_loopback(std::uint16_t port, std::string_view bytes) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const long sent = ::sendto(fd, bytes.data(), bytes.size(), 0,
                               reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ::close(fd);
    return sent;
}

// Polls `done` until it holds; a failure naming `what` once a deadline far beyond any loaded
// machine's delay has passed.
template <class Done>
bool wait_until(Done&& done, std::string_view what) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "timed out waiting for " << what;
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// One line of the server's JSON log, read by key: strings without their quotes, other values as
// written. Enough for the flat records the server writes.
struct Record {
    std::string line;

    std::optional<std::string> get(const std::string& key) const {
        const std::string marker = "\"" + key + "\": ";
        const auto at = line.find(marker);
        if (at == std::string::npos) return std::nullopt;
        std::size_t start = at + marker.size();
        if (line[start] == '"') {
            const auto end = line.find('"', start + 1);
            return line.substr(start + 1, end - start - 1);
        }
        const auto end = line.find_first_of(",}", start);
        return line.substr(start, end - start);
    }
    std::string operator[](const std::string& key) const { return get(key).value_or("<absent>"); }
};

// A Python server peer on its own thread: it writes its port to a file once bound, JSON lines
// for what it took and sent, and an "answered" line once done with each datagram, replies sent;
// the datagram "quit" ends it.
class PeerProcess {
  public:
    PeerProcess(const std::string& script, std::vector<std::string> options) {
        std::vector<std::string> args = {"--port-file", dir_.file("port").string(),
                                         "--log",       dir_.file("log").string(),
                                         "--duration",  "40"};
        args.insert(args.end(), options.begin(), options.end());
        thread_ =
            std::thread([this, script, args] { result_ = drav_test::run_python(script, args); });
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!std::filesystem::exists(dir_.file("port")) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        std::ifstream in(dir_.file("port"));
        unsigned value = 0;
        in >> value;
        port_ = static_cast<std::uint16_t>(value);
    }
    ~PeerProcess() { stop(); }
    void stop() {
        if (!thread_.joinable()) return;
        send_to_loopback(port_, "quit");
        thread_.join();
        EXPECT_EQ(result_.status, 0) << result_.err;
    }

    bool running() const { return thread_.joinable(); }
    std::uint16_t port() const { return port_; }
    // Sends the command `text` from a socket of its own; the bytes sent.
    long command(std::string_view text) {
        ++commands_;
        return send_to_loopback(port_, text);
    }
    int commands() const { return commands_; }

    // The datagrams it is done with and the replies it sent for them.
    struct Answers {
        int taken = 0;
        int replies = 0;
    };
    Answers answers() const {
        Answers a;
        for (const auto& r : records("answered")) {
            ++a.taken;
            a.replies += std::stoi(r["replies"]);
        }
        return a;
    }
    NetworkEndpoint endpoint() const { return *NetworkEndpoint::try_new("127.0.0.1", port_); }

    std::vector<Record> records(const std::string& event = "") const {
        std::ifstream in(dir_.file("log"));
        std::vector<Record> out;
        for (std::string line; std::getline(in, line);) {
            // A last line without its newline is still being written: not a record yet.
            if (in.eof()) break;
            Record r{line};
            if (event.empty() || r["event"] == event) out.push_back(r);
        }
        return out;
    }

  private:
    drav_test::TempDir dir_;
    std::thread thread_;
    drav_test::PythonResult result_;
    std::uint16_t port_ = 0;
    int commands_ = 0;
};

struct RecordingLog : drav_host_api::LogSink {
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        lines.emplace_back(record.message.as_str());
        return {};
    }
    std::vector<std::string> lines;
};

// Forwards to the host's transport; can refuse the next sends as the host would. It counts the
// sends to each port and the datagrams from each port, and can take what waits on the host's
// socket ahead of the client (`take_from_host`), handing it on at the client's next polls in
// order, just as the socket would.
struct FlakyTransport : drav_host_api::DatagramTransport {
    explicit FlakyTransport(drav_host_api::DatagramTransport& host) : host(host) {}
    Status initialize_transport(const drav_host_api::NetworkBind& bind) noexcept override {
        return host.initialize_transport(bind);
    }
    void shutdown_transport() noexcept override { host.shutdown_transport(); }
    std::expected<bool, HostNetworkError> poll_datagram(
        NetworkDatagramBuffer& b) noexcept override {
        if (held.empty()) return count(host.poll_datagram(b), b);
        Held h = std::move(held.front());
        held.pop_front();
        b.forget();
        if (!h.result || !*h.result) return h.result;
        std::ranges::copy(h.bytes, b.storage().begin());
        b.set_received(h.bytes.size(), *h.source);
        return true;
    }
    // Moves one datagram (or the host's error for it) from the host's socket into the held
    // queue; false when nothing was waiting.
    bool take_from_host() {
        const auto r = count(host.poll_datagram(scratch), scratch);
        if (r && !*r) return false;
        Held h{r, {}, std::nullopt};
        if (r) {
            h.bytes.assign(scratch.payload().begin(), scratch.payload().end());
            h.source = scratch.source();
        }
        held.push_back(std::move(h));
        return true;
    }
    int sent_to(std::uint16_t port) const {
        const auto at = sends_to.find(port);
        return at == sends_to.end() ? 0 : at->second;
    }
    int received_from(std::uint16_t port) const {
        const auto at = receptions_from.find(port);
        return at == receptions_from.end() ? 0 : at->second;
    }
    Status send_datagram(const NetworkEndpoint& to,
                         std::span<const std::uint8_t> p) noexcept override {
        if (failing_sends > 0) {
            --failing_sends;
            return std::unexpected(HostNetworkError::host_rejected(-5));
        }
        ++sends;
        if (record) sent.emplace_back(p.begin(), p.end());
        auto r = host.send_datagram(to, p);
        if (r) ++sends_to[to.port()];
        return r;
    }
    std::expected<drav_host_api::NetworkAddress, HostNetworkError> resolve_equivalent_peer(
        const NetworkEndpoint& configured, const NetworkEndpoint& observed) noexcept override {
        ++peer_checks;
        return host.resolve_equivalent_peer(configured, observed);
    }
    Status secure_random(std::span<std::uint8_t> buffer) noexcept override {
        return host.secure_random(buffer);
    }
    drav_host_api::DatagramTransport& host;
    int failing_sends = 0;
    int sends = 0;
    bool record = false;
    std::vector<std::vector<std::uint8_t>> sent;  // while `record`
    int peer_checks = 0;
    int receive_errors = 0;  // the host's errors for datagrams taken off the socket

  private:
    struct Held {
        std::expected<bool, HostNetworkError> result;
        std::vector<std::uint8_t> bytes;
        std::optional<NetworkEndpoint> source;
    };
    std::expected<bool, HostNetworkError> count(std::expected<bool, HostNetworkError> r,
                                                const NetworkDatagramBuffer& b) {
        if (!r)
            ++receive_errors;
        else if (*r)
            ++receptions_from[b.source().port()];
        return r;
    }
    std::deque<Held> held;
    NetworkDatagramBuffer scratch;
    std::map<std::uint16_t, int> sends_to;
    std::map<std::uint16_t, int> receptions_from;
};

// Waits until `peer` is done with every datagram the client and the test sent it, then until
// every reply it sent waits for the client, so that the client's next update takes them all.
// Nothing to wait for once the peer has stopped.
inline void settle(const PeerProcess& peer, FlakyTransport& transport) {
    if (!peer.running()) return;
    const int taken = transport.sent_to(peer.port()) + peer.commands();
    PeerProcess::Answers answers;
    if (!wait_until([&] { return (answers = peer.answers()).taken >= taken; },
                    "the peer to answer every datagram"))
        return;
    wait_until(
        [&] {
            while (transport.take_from_host()) {
            }
            return transport.received_from(peer.port()) >= answers.replies;
        },
        "the peer's replies on the client's socket");
}

// Waits until the host's socket has refused `errors` datagrams in all.
inline void wait_for_receive_errors(FlakyTransport& transport, int errors) {
    wait_until(
        [&] {
            while (transport.take_from_host()) {
            }
            return transport.receive_errors >= errors;
        },
        "the refused datagram on the client's socket");
}

}  // namespace drav_client_network_test
