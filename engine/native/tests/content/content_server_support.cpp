/*
 * Runs the package server for the tests and talks to it as a client. The server is either a child
 * process, which announces its port on its output and serves by itself, or it lives in the test's
 * process and moves only when it is pumped. Curl and raw_exchange block, so they need a server
 * that something else keeps going; pumped_exchanges does both jobs on one thread, alternating
 * between the pump and its non-blocking sockets. Failures to connect, to start or to compare are
 * reported to gtest here.
 */
#include "content_server_support.h"

#include "drav_native/content/content_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <thread>

namespace drav_content_test {

namespace {

int connect_loopback(std::uint16_t port, bool non_blocking) {
    const int fd =
        ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A non-blocking connect normally answers EINPROGRESS and completes later, so that is no
    // failure. The caller must then put up with a socket that is not connected yet.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        ADD_FAILURE() << "connect to " << port << ": " << std::strerror(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

ServerProcess::ServerProcess(const drav_test::TempDir& folder, const std::string& address,
                             const std::filesystem::path& package_path, const Package& package) {
    // The "0" lets the child choose its port, which it reports in a line such as "port 40123".
    child_ = std::make_unique<Child>(
        std::vector<std::string>{DRAV_CONTENT_SERVE, address, "0", package_path.string(),
                                 package.identity_hex(), package.digest_hex()},
        folder.path());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = child_->out();
        // Parses only once the line is complete; otherwise a half-written "port 40" would be taken
        // for port 40.
        if (out.find('\n') != std::string::npos) {
            std::istringstream line(out);
            std::string word;
            unsigned port = 0;
            line >> word >> port;
            if (word == "port")
                port_ = static_cast<std::uint16_t>(port);
            else
                ADD_FAILURE() << "drav-content-serve: " << out;
            return;
        }
        // Serves as the pause between two looks at the output and also notices a child that exits
        // early, so the 15 s are not waited out for it.
        if (child_->wait(std::chrono::milliseconds(5))) break;
    }
    ADD_FAILURE() << "drav-content-serve did not start: " << child_->err();
}

ServerProcess::~ServerProcess() {
    child_->signal(SIGTERM);
    // A child that ignores the signal for 10 s has no exit status, which does not equal 0 and so
    // fails the test too.
    const auto status = child_->wait(std::chrono::seconds(10));
    EXPECT_EQ(status, 0) << "drav-content-serve ends cleanly on SIGTERM";
}

CurlRun curl(const drav_test::TempDir& folder, const std::vector<std::string>& args,
             const std::string& url) {
    // Numbers the body files, curl-body-0, curl-body-1 and so on, so that several runs in one
    // folder do not overwrite each other.
    static int serial = 0;
    CurlRun run;
    run.body = folder.path() / ("curl-body-" + std::to_string(serial++));
    std::vector<std::string> argv{curl_path(), "-sS", "--max-time",     "60",
                                  "-D-",       "-o",  run.body.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(url);
    Child child(argv, folder.path());
    // Curl's own limit of 60 s lies below these 90 s, so a hanging transfer normally ends with
    // curl's exit code; -1 means that there was no exit status.
    run.exit = child.wait(std::chrono::seconds(90)).value_or(-1);
    run.headers = child.out();
    run.err = child.err();
    return run;
}

bool files_equal(const drav_test::TempDir& folder, const std::filesystem::path& a,
                 const std::filesystem::path& b) {
    Child cmp({"/usr/bin/cmp", a.string(), b.string()}, folder.path());
    const auto status = cmp.wait(std::chrono::seconds(30));
    if (status != 0) ADD_FAILURE() << cmp.out() << cmp.err();
    // A difference, an unreadable file and a time-out all give false, with whatever cmp printed in
    // the failure.
    return status == 0;
}

std::string status_line(const std::string& response) {
    // Without a line end the whole text is returned, so an empty response gives an empty line.
    return response.substr(0, response.find("\r\n"));
}

RawExchange raw_exchange(std::uint16_t port, const std::string& request,
                         std::chrono::milliseconds limit, std::chrono::milliseconds send_after) {
    RawExchange exchange;
    // The limit counts from before the connect and includes send_after: with 20 s and a delay of 5
    // s, about 15 s remain for the answer.
    const auto begin = std::chrono::steady_clock::now();
    const int fd = connect_loopback(port, false);
    if (fd < 0) return exchange;
    if (send_after.count() > 0) std::this_thread::sleep_for(send_after);
    std::size_t sent = 0;
    while (sent < request.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test process. The loop covers partial sends, and after an error the
        // answer is still read.
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    const auto deadline = begin + limit;
    char buffer[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // An orderly end and a reset both count as closed; only running into the limit leaves it
        // false.
        if (n <= 0) {
            exchange.closed = true;
            break;
        }
        exchange.received.append(buffer, static_cast<std::size_t>(n));
    }
    exchange.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    ::close(fd);
    return exchange;
}

std::vector<RawExchange> pumped_exchanges(std::uint16_t port,
                                          const std::vector<std::string>& requests) {
    struct Client {
        int fd = -1;
        std::size_t sent = 0;
        bool done = false;
    };
    std::vector<Client> clients(requests.size());
    std::vector<RawExchange> answers(requests.size());
    for (auto& c : clients)
        c.fd = connect_loopback(port, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::size_t open = clients.size();
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        const std::int32_t pumped = networkContentHostPump(262'144);
        EXPECT_TRUE(pumped == 0 || pumped == 1) << pumped;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            if (c.done || c.fd < 0) continue;
            const std::string& request = requests[i];
            if (c.sent < request.size()) {
                const ssize_t n =
                    ::send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
                // While the connection is still being made the send fails and sent stays as it is,
                // so the same bytes are tried again in the next round.
                if (n > 0) c.sent += static_cast<std::size_t>(n);
            }
            char buffer[65536];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
            if (n > 0) answers[i].received.append(buffer, static_cast<std::size_t>(n));
            // These three errors only mean "nothing yet" on a non-blocking or still connecting
            // socket. Any other error finishes the client, but closed is set only for an orderly
            // end, unlike in raw_exchange.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN)) {
                answers[i].closed = n == 0;
                c.done = true;
                --open;
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (auto& c : clients)
        if (c.fd >= 0) ::close(c.fd);
    return answers;
}

RawExchange pumped_exchange(std::uint16_t port, const std::string& request) {
    return pumped_exchanges(port, {request}).front();
}

}  // namespace drav_content_test
