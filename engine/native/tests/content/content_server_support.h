#pragma once
// Clients of the map-package server for its tests: the serving executable, curl, raw sockets on
// 127.0.0.1, and exchanges with a server pumped in this process.

#include "content_test_support.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace drav_content_test {

// drav-content-serve on one package, stopped with SIGTERM when destroyed.
class ServerProcess {
  public:
    ServerProcess(const drav_test::TempDir& folder, const std::string& address,
                  const std::filesystem::path& package_path, const Package& package);
    ~ServerProcess();
    std::uint16_t port() const { return port_; }

  private:
    std::unique_ptr<Child> child_;
    std::uint16_t port_ = 0;
};

struct CurlRun {
    int exit = -1;
    std::string headers;  // what -D- wrote
    std::string err;
    std::filesystem::path body;
};

// curl -sS -D- -o BODY ARGS URL, within 60 seconds.
CurlRun curl(const drav_test::TempDir& folder, const std::vector<std::string>& args,
             const std::string& url);
// Whether `cmp` finds the two files equal.
bool files_equal(const drav_test::TempDir& folder, const std::filesystem::path& a,
                 const std::filesystem::path& b);
std::string status_line(const std::string& response);

struct RawExchange {
    std::string received;
    bool closed = false;  // the server closed the connection (rather than the time running out)
    std::chrono::milliseconds elapsed{0};
};

// Connects to 127.0.0.1:port, sends `request` (may be empty), reads until the server closes or
// `limit` passes. Blocking; for a server pumped elsewhere.
RawExchange raw_exchange(std::uint16_t port, const std::string& request,
                         std::chrono::milliseconds limit,
                         std::chrono::milliseconds send_after = std::chrono::milliseconds(0));

// The same with the server pumped on this thread between non-blocking steps of the clients.
RawExchange pumped_exchange(std::uint16_t port, const std::string& request);
std::vector<RawExchange> pumped_exchanges(std::uint16_t port,
                                          const std::vector<std::string>& requests);

}  // namespace drav_content_test
