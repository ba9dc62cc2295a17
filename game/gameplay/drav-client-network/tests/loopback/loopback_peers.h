#pragma once
// What the loopback tests share: the Python server peers, a log that records its lines, and a
// transport over the host's that can refuse sends.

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
#include <expected>
#include <filesystem>
#include <fstream>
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

// A Python server peer on its own thread: it writes its port to a file once bound and a JSON
// line for each datagram it took; the datagram "quit" ends it.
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

    std::uint16_t port() const { return port_; }
    NetworkEndpoint endpoint() const { return *NetworkEndpoint::try_new("127.0.0.1", port_); }

    std::vector<Record> records(const std::string& event = "") const {
        std::ifstream in(dir_.file("log"));
        std::vector<Record> out;
        for (std::string line; std::getline(in, line);) {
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
};

struct RecordingLog : drav_host_api::LogSink {
    std::expected<void, drav_host_api::HostLogError> write_log(
        const drav_host_api::HostLogRecord& record) noexcept override {
        lines.emplace_back(record.message.as_str());
        return {};
    }
    std::vector<std::string> lines;
};

// Forwards to the host's transport; can refuse the next sends as the host would.
struct FlakyTransport : drav_host_api::DatagramTransport {
    explicit FlakyTransport(drav_host_api::DatagramTransport& host) : host(host) {}
    Status initialize_transport(const drav_host_api::NetworkBind& bind) noexcept override {
        return host.initialize_transport(bind);
    }
    void shutdown_transport() noexcept override { host.shutdown_transport(); }
    std::expected<bool, HostNetworkError> poll_datagram(
        NetworkDatagramBuffer& b) noexcept override {
        return host.poll_datagram(b);
    }
    Status send_datagram(const NetworkEndpoint& to,
                         std::span<const std::uint8_t> p) noexcept override {
        if (failing_sends > 0) {
            --failing_sends;
            return std::unexpected(HostNetworkError::host_rejected(-5));
        }
        ++sends;
        if (record) sent.emplace_back(p.begin(), p.end());
        return host.send_datagram(to, p);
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
};

}  // namespace drav_client_network_test
