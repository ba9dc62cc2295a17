#pragma once
// Shared pieces of the tests of community HTTP, secrets, documents, artifact bundles and the
// recovery store: the Python stand-in for the community service, completions polled through
// the host functions, and a product host over the table the host runtime builds.

#include "drav_entry_abi/raw_product_host.h"
#include "drav_test/temp_dir.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace drav_services_test {

using namespace std::chrono_literals;

// One request as tools/oracles/http_community_server.py recorded it.
struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Every value of the header `name` (compared without regard to case), in order.
    std::vector<std::string> header(std::string_view name) const;
};

std::vector<RecordedRequest> parse_requests(const std::string& log);

// Writes a throw-away certificate authority and a server certificate for localhost and
// 127.0.0.1 into `folder`: ca.pem, server.pem, server.key.
void make_test_ca(const std::filesystem::path& folder);

// tools/oracles/http_community_server.py on its own thread, from construction to destruction.
class CommunityServer {
  public:
    // With `tls`, the server speaks HTTPS with folder/server.pem and folder/server.key.
    explicit CommunityServer(const drav_test::TempDir& folder, bool tls = false);
    ~CommunityServer();
    CommunityServer(const CommunityServer&) = delete;
    CommunityServer& operator=(const CommunityServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>", or with `scheme` and `host` as given.
    std::string base(std::string_view scheme = "http", std::string_view host = "127.0.0.1") const;
    std::vector<RecordedRequest> requests() const;
    // Waits until at least `count` requests are recorded; false after `limit`.
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = 10s) const;

  private:
    std::filesystem::path log_;
    std::filesystem::path stop_;
    std::thread thread_;
    int status_ = -1;
    std::uint16_t port_ = 0;
};

// One completion taken through dravProductApplicationHostPollCommunityHttpV1.
struct Completion {
    std::int32_t request_id = 0;
    std::int32_t transport = 0;
    std::int32_t http_status = 0;
    std::string body;
};

// Polls until a completion arrives or `limit` passes.
std::optional<Completion> wait_for_completion(std::chrono::milliseconds limit = 20s);

// The context the community HTTP table functions need: any non-null pointer.
void* host_context();

// Waits until `text` appears in what `read` returns; false after `limit`.
template <class Read>
bool wait_for_text(Read read, std::string_view text, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (read().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(5ms);
    }
    return read().find(text) != std::string::npos;
}

// A cancellation callback and its context: cancels when asked for the `at`-th time, counting
// from 1.
struct CancelAt {
    int at;
    int asked = 0;
    static std::int32_t ask(void* context) {
        auto& self = *static_cast<CancelAt*>(context);
        return ++self.asked == self.at ? 1 : 0;
    }
};

}  // namespace drav_services_test
