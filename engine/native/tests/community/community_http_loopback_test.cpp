// Community HTTP with real libcurl against the Python stand-in for the service on 127.0.0.1: the
// exact headers and bodies on the wire, the limits, the four request slots, shutdown in the
// middle of a transfer, HTTPS with a throw-away CA, and texts that would inject headers.

#include "community_http_state.h"
#include "drav_native/community/community_http.h"
#include "drav_native/runtime/host_services_table.h"
#include "host_test_support.h"
#include "network/network_test_support.h"
#include "services_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace drav_services_test;
using drav_entry_abi::RawCommunityHttpPollV1;
using drav_host_api::CommunityHttpMethod;
using drav_host_api::CommunityHttpRequest;
using drav_host_api::CommunityHttpResponseBuffer;
using drav_host_api::HostNetworkError;
using drav_native_test::ScopedEnv;
using drav_native_test::StdoutCapture;

// An omitted token or body arrives as a non-null pointer with length 0, because that is what an
// empty std::string gives. The length therefore decides whether anything is sent, which the POST
// without a body relies on.
std::int32_t start(std::uint32_t method, const std::string& path, const std::string& token = "",
                   const std::string& body = "") {
    return dravProductApplicationHostStartCommunityHttpV1(
        host_context(), method, path.data(), static_cast<std::uint32_t>(path.size()), token.data(),
        static_cast<std::uint32_t>(token.size()),
        reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
}

std::int32_t initialize(const std::string& address) {
    return dravProductApplicationHostInitializeCommunityHttpV1(
        host_context(), address.data(), static_cast<std::uint32_t>(address.size()));
}

// The names of a request's headers, sorted.
std::vector<std::string> header_names(const RecordedRequest& request) {
    // Repeated headers stay in the list, so comparing it whole catches a duplicate as well as an
    // extra name. Sorting removes the order on the wire from the comparison.
    std::vector<std::string> names;
    for (const auto& header : request.headers)
        names.push_back(header.first);
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the worker's log line to the last character, such as "[community-http] completed
// request=1 transport=0 http=200 curl=0 bytes=11". The closing newline matters in searches:
// without it, bytes=11 would also match bytes=110.
std::string completion_line(std::int32_t id, std::int32_t transport, std::int32_t http,
                            std::int32_t curl, std::size_t bytes) {
    return "[community-http] completed request=" + std::to_string(id) +
           " transport=" + std::to_string(transport) + " http=" + std::to_string(http) +
           " curl=" + std::to_string(curl) + " bytes=" + std::to_string(bytes) + "\n";
}

// The client is shared by the whole process, so each test must leave it stopped. A test's own
// server is a local variable and is gone before TearDown runs.
class CommunityHttpLoopback : public ::testing::Test {
  protected:
    void SetUp() override {
        // Tests name their request ids as plain numbers, which holds only if counting restarts at
        // 1 each time.
        drav_native::community_http::set_next_request_id(1);
        capture_.emplace();
    }
    void TearDown() override {
        // Shutdown joins the worker, so it comes before the capture ends and the worker's last
        // line still lands in it.
        communityHttpShutdown();
        capture_.reset();
    }
    std::string log() const { return capture_->text(); }
    // Waits instead of looking once, since the worker prints from its own thread and a completion
    // may be polled before its line is visible.
    bool wait_for_log(std::string_view text) const {
        return wait_for_text([this] { return log(); }, text);
    }

    // Proxies from the environment must not take loopback requests elsewhere.
    ScopedEnv no_proxy_{"NO_PROXY", "127.0.0.1,localhost"};
    ScopedEnv no_proxy_lower_{"no_proxy", "127.0.0.1,localhost"};
    // Certificate settings inherited from the machine would change which authorities are trusted,
    // and the HTTPS test depends on starting without them.
    ScopedEnv ca_file_{"SSL_CERT_FILE", std::nullopt};
    ScopedEnv ca_dir_{"SSL_CERT_DIR", std::nullopt};
    drav_test::TempDir folder_;
    std::optional<StdoutCapture> capture_;
};

TEST_F(CommunityHttpLoopback, RequestsCarryExactlyTheirHeadersAndBodies) {
    CommunityServer server(folder_);
    // The server has to exist first, because the client is given the address it listens on.
    ASSERT_EQ(initialize(server.base()), 0);

    const std::string big_body(16384, 'j');
    // Four starts fill all the slots: a GET with a token, a POST without a body, a POST with the
    // largest body allowed, and a DELETE. The ids 1 to 4 are matched below to completions and to
    // recorded requests.
    EXPECT_EQ(start(0, "/json", "tok-en.123"), 1);
    EXPECT_EQ(start(1, "/json"), 2);
    EXPECT_EQ(start(1, "/json", "", big_body), 3);
    EXPECT_EQ(start(2, "/json"), 4);
    std::vector<Completion> done;
    for (int i = 0; i < 4; ++i) {
        auto completion = wait_for_completion();
        ASSERT_TRUE(completion.has_value());
        done.push_back(*completion);
    }
    for (std::int32_t id = 1; id <= 4; ++id) {
        // A single worker takes the slots in order, so completion n belongs to id n + 1 and the
        // server's record has the same order.
        const Completion& c = done[static_cast<std::size_t>(id - 1)];
        EXPECT_EQ(c.request_id, id) << "one worker, slot order";
        EXPECT_EQ(c.transport, 0);
        EXPECT_EQ(c.http_status, 200);
        EXPECT_EQ(c.body, R"({"ok":true})");
        // The body {"ok":true} is 11 bytes long, which is the count the line must report.
        EXPECT_TRUE(wait_for_log(completion_line(id, 0, 200, 0, 11))) << log();
    }

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    const RecordedRequest& get = requests[0];
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path, "/json");
    EXPECT_EQ(get.header("Accept"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(get.header("Authorization"), std::vector<std::string>{"Bearer tok-en.123"});
    EXPECT_EQ(get.header("User-Agent"), std::vector<std::string>{"dravmark/1"});
    EXPECT_TRUE(get.header("Content-Type").empty());
    EXPECT_TRUE(get.header("Expect").empty());
    EXPECT_EQ(get.body, "");
    // Comparing the full list of names, not just the expected ones, also catches headers that
    // libcurl adds by itself.
    EXPECT_EQ(header_names(get),
              (std::vector<std::string>{"Accept", "Authorization", "Host", "User-Agent"}))
        << "nothing else";

    const RecordedRequest& empty_post = requests[1];
    EXPECT_EQ(empty_post.method, "POST");
    EXPECT_TRUE(empty_post.header("Content-Type").empty()) << "libcurl's form type is taken out";
    EXPECT_TRUE(empty_post.header("Expect").empty());
    EXPECT_TRUE(empty_post.header("Authorization").empty()) << "an empty token sends none";
    EXPECT_EQ(empty_post.body, "");
    // An empty POST still carries Content-Length, unlike the GET above and the DELETE below.
    EXPECT_EQ(header_names(empty_post),
              (std::vector<std::string>{"Accept", "Content-Length", "Host", "User-Agent"}));

    const RecordedRequest& post = requests[2];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.header("Content-Type"), std::vector<std::string>{"application/json"});
    // For larger POST bodies libcurl can add "Expect: 100-continue" by itself and hold the body
    // back until the server replies, so this is checked on the 16384-byte one.
    EXPECT_TRUE(post.header("Expect").empty()) << "no 100-continue round trip";
    EXPECT_EQ(post.header("Accept"), std::vector<std::string>{"application/json"});
    EXPECT_EQ(post.body, big_body);
    EXPECT_EQ(header_names(post), (std::vector<std::string>{"Accept", "Content-Length",
                                                            "Content-Type", "Host", "User-Agent"}));

    EXPECT_EQ(requests[3].method, "DELETE");
    EXPECT_TRUE(requests[3].header("Content-Type").empty());
    EXPECT_EQ(requests[3].body, "");
    EXPECT_EQ(header_names(requests[3]),
              (std::vector<std::string>{"Accept", "Host", "User-Agent"}));
}

// Transport and HTTP status are separate results: transport stays 0 whenever a full answer
// arrived, whatever its status, and the caller has to look at both.
TEST_F(CommunityHttpLoopback, StatusesAreReportedAndRedirectsNotFollowed) {
    CommunityServer server(folder_);
    ASSERT_EQ(initialize(server.base()), 0);
    ASSERT_EQ(start(0, "/nothing-here"), 1);
    auto missing = wait_for_completion();
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->transport, 0) << "a 404 is a completed exchange";
    EXPECT_EQ(missing->http_status, 404);
    EXPECT_EQ(missing->body, R"({"code":"not-found"})");

    ASSERT_EQ(start(0, "/redirect"), 2);
    auto redirect = wait_for_completion();
    ASSERT_TRUE(redirect.has_value());
    EXPECT_EQ(redirect->transport, 0);
    EXPECT_EQ(redirect->http_status, 302);
    const auto requests = server.requests();
    // Following the redirect would have left a third entry in the server's record.
    ASSERT_EQ(requests.size(), 2u) << "the Location was not followed";
    EXPECT_EQ(requests[1].path, "/redirect");
}

TEST_F(CommunityHttpLoopback, ResponsesPastHalfAMebibyteAreRefused) {
    CommunityServer server(folder_);
    ASSERT_EQ(initialize(server.base()), 0);
    ASSERT_EQ(start(0, "/exact"), 1);
    auto exact = wait_for_completion();
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->transport, 0);
    // Exactly 524288 bytes, or 512 times 1024, is still delivered whole. The limit is inclusive.
    EXPECT_EQ(exact->body, std::string(524288, 'e'));
    EXPECT_TRUE(wait_for_log(completion_line(1, 0, 200, 0, 524288))) << log();

    for (const std::string& path : std::vector<std::string>{"/big", "/big-unsized"}) {
        ASSERT_GT(start(0, path), 0);
        auto big = wait_for_completion();
        ASSERT_TRUE(big.has_value()) << path;
        // Going past the limit ends the transfer with -6 instead of passing off a shortened body
        // as complete. Whatever part is delivered still fits the poll buffer.
        EXPECT_EQ(big->transport, -6) << path;
        EXPECT_LE(big->body.size(), 524288u) << path;
    }
}

TEST_F(CommunityHttpLoopback, TheLongestAddressIsSentWhole) {
    CommunityServer server(folder_);
    // The client takes a base address with a path of its own, so the base can be 1024 bytes.
    const std::string origin = server.base();
    const std::string base = origin + "/" + std::string(1024 - origin.size() - 1, 'b');
    ASSERT_EQ(base.size(), 1024u);
    ASSERT_EQ(initialize(base), 0);
    // Another 1024 bytes, so the joined address is 2048, the longest that full_address accepts.
    const std::string path = "/" + std::string(1023, 'p');
    ASSERT_EQ(start(0, path), 1);
    auto sent = wait_for_completion();
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->transport, 0);
    EXPECT_EQ(sent->http_status, 404);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // The 404 is expected, as no such page exists. What counts is that the server saw the base's
    // own path followed by the whole request path, with nothing cut off.
    EXPECT_EQ(requests[0].path, base.substr(origin.size()) + path);
    EXPECT_EQ(start(0, path + "p"), -2) << "a path of 1025 bytes";
}

// The capacity is checked on every poll, not only when a large body is waiting. No request is ever
// started here, and 524287 is still refused.
TEST_F(CommunityHttpLoopback, PollNeedsTheWholeResponseCapacity) {
    CommunityServer server(folder_);
    ASSERT_EQ(initialize(server.base()), 0);
    std::vector<std::uint8_t> storage(524288);
    RawCommunityHttpPollV1 record{};
    record.storage = storage.data();
    record.capacity = 524287;
    EXPECT_EQ(dravProductApplicationHostPollCommunityHttpV1(host_context(), &record), -2);
    record.capacity = 524288;
    // 1 means the client runs but has no completion to hand over, as opposed to the -1 of a
    // stopped client.
    EXPECT_EQ(dravProductApplicationHostPollCommunityHttpV1(host_context(), &record), 1);
    record.storage = nullptr;
    EXPECT_EQ(dravProductApplicationHostPollCommunityHttpV1(host_context(), &record), -2);
}

TEST_F(CommunityHttpLoopback, InitialiseAcceptsOnlyABaseAddress) {
    struct Case {
        const char* address;
        std::int32_t code;
    };
    // Each form is tried through both entry points. The scheme is matched in lower case only, and
    // a closing slash is refused since request paths bring their own. None of these may start the
    // client, or the first accepted address below would be refused as a different one.
    for (const Case& c : {Case{"http://", -2}, Case{"http://x/", -2}, Case{"ftp://example", -2},
                          Case{"HTTP://example", -2}, Case{"https:/example", -2}}) {
        EXPECT_EQ(communityHttpInit(c.address), c.code) << c.address;
        EXPECT_EQ(initialize(c.address), c.code) << c.address;
    }
    EXPECT_EQ(initialize(std::string(1025, 'h')), -2);
    EXPECT_EQ(initialize("http://x"), 0) << "eight bytes: the scheme and one more";
    EXPECT_EQ(initialize("http://x"), 0) << "the address in use";
    // The address is fixed from the first success until shutdown: repeating it is harmless, while
    // changing it is refused through either entry point.
    EXPECT_EQ(initialize("http://y"), -2) << "another address";
    EXPECT_EQ(communityHttpInit("https://x"), -2);
    communityHttpShutdown();
    EXPECT_EQ(initialize("https://y.example:8443"), 0) << "a new address after shutdown";
}

TEST_F(CommunityHttpLoopback, RequestIdsWrapToOneAfterTheLargestPositive) {
    CommunityServer server(folder_);
    ASSERT_EQ(initialize(server.base()), 0);
    // Two below the wrap: the ids run 2147483646, 2147483647, 1. Start reports errors as negative
    // numbers, so an id that overflowed would look like a failure.
    drav_native::community_http::set_next_request_id(2147483646);
    EXPECT_EQ(start(0, "/json"), 2147483646);
    EXPECT_EQ(start(0, "/json"), 2147483647);
    EXPECT_EQ(start(0, "/json"), 1);
    // Waiting for all three shows that requests on both sides of the wrap complete normally.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(wait_for_completion().has_value());
}

// Drives the same client as the base fixture, but through the services table and the typed product
// wrapper, so the tests also cover how raw codes turn into typed errors.
class CommunityHttpProduct : public CommunityHttpLoopback {
  protected:
    void SetUp() override {
        CommunityHttpLoopback::SetUp();
        drav_native::build_host_services_table(*host_.get(),
                                               drav_entry_abi::kCapabilityCommunityHttp, table_);
        auto product = drav_entry_abi::RawProductHost::read(&table_);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can use product_
        // without checking it.
        ASSERT_TRUE(product.has_value());
        product_.emplace(std::move(*product));
    }
    // Polls through the product until a completion arrives.
    std::optional<drav_host_api::CommunityHttpCompletion> wait(
        CommunityHttpResponseBuffer& buffer) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // The result has two layers: the outer one fails if the poll itself was refused, the
            // inner one is empty while no completion is ready. An empty return from here means
            // either a refusal, recorded as a failure, or 20 seconds without a completion.
            auto polled = product_->poll_community_http(buffer);
            if (!polled) {
                ADD_FAILURE() << "poll failed";
                return std::nullopt;
            }
            if (polled->has_value()) return **polled;
            std::this_thread::sleep_for(5ms);
        }
        return std::nullopt;
    }

    drav_native_test::HostRecord host_;
    drav_entry_abi::HostServicesTableV1 table_{};
    std::optional<drav_entry_abi::RawProductHost> product_;
};

// A slot stays taken until its completion is polled, so the fifth start is refused no matter how
// fast the server answers the first four.
TEST_F(CommunityHttpProduct, AFifthRequestWaitsForAFreeSlot) {
    CommunityServer server(folder_);
    ASSERT_TRUE(product_->community_http_supported());
    ASSERT_TRUE(product_->initialize_community_http(server.base()).has_value());
    const CommunityHttpRequest request{CommunityHttpMethod::Get, "/json", {}, std::nullopt};
    for (std::uint32_t id = 1; id <= 4; ++id)
        EXPECT_EQ(product_->start_community_http(request), id);
    // All four are queued, running or completed but unread.
    EXPECT_EQ(product_->start_community_http(request).error(),
              HostNetworkError::of(HostNetworkError::Kind::AddressMismatch));
    // The raw call, made in the same state, shows the -4 behind the typed AddressMismatch above.
    EXPECT_EQ(start(0, "/json"), -4);
    CommunityHttpResponseBuffer buffer;
    const auto first = wait(buffer);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->request_id, 1u);
    EXPECT_EQ(std::string(buffer.body().begin(), buffer.body().end()), R"({"ok":true})");
    buffer.clear_sensitive();
    // The id is 5 although two starts were refused in between: a refusal uses up no id.
    EXPECT_EQ(product_->start_community_http(request), 5u) << "the polled slot is free again";
}

TEST_F(CommunityHttpProduct, ShutdownCutsOffAHeldTransfer) {
    CommunityServer server(folder_);
    ASSERT_TRUE(product_->initialize_community_http(server.base()).has_value());
    const CommunityHttpRequest hold{CommunityHttpMethod::Get, "/hold", {}, std::nullopt};
    const CommunityHttpRequest queued{CommunityHttpMethod::Get, "/json", {}, std::nullopt};
    ASSERT_EQ(product_->start_community_http(hold), 1u);
    ASSERT_EQ(product_->start_community_http(queued), 2u);
    // Without this wait, shutdown could come while the request was still queued, and a dropped
    // request leaves no line to check.
    ASSERT_TRUE(server.wait_for_requests(1)) << "the held request is in flight";

    const auto begin = std::chrono::steady_clock::now();
    product_->shutdown_community_http();
    const auto took = std::chrono::steady_clock::now() - begin;
    // Five seconds leaves room for a slow machine and is still far below the 60, so passing means
    // that the transfer was interrupted.
    EXPECT_LT(took, 5s) << "the server holds its answer for 60 s";
    // The worker was joined inside shutdown, so its line is already out.
    const std::string text = log();
    // -7 is the code for a transfer ended by shutdown. Curl code 42 is libcurl's "aborted by
    // callback", and http=0 shows that no status had arrived.
    EXPECT_NE(
        text.find("[community-http] completed request=1 transport=-7 http=0 curl=42 bytes=0\n"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("transport=-5"), std::string::npos) << "not a time-out";
    // The space after the number keeps the search from matching ids such as 20.
    EXPECT_EQ(text.find("request=2 "), std::string::npos) << "the queued request was dropped";

    CommunityHttpResponseBuffer buffer;
    // The interrupted request completed in the log only. After shutdown its result can no longer
    // be polled, so callers must not wait for one.
    EXPECT_EQ(product_->poll_community_http(buffer).error(),
              HostNetworkError::of(HostNetworkError::Kind::NotInitialized));
    EXPECT_EQ(product_->start_community_http(queued).error(),
              HostNetworkError::of(HostNetworkError::Kind::NotInitialized));

    // Starting again with the same server shows that shutdown left no slot occupied and no stop
    // signal set.
    ASSERT_TRUE(product_->initialize_community_http(server.base()).has_value());
    const auto id = product_->start_community_http(queued);
    ASSERT_TRUE(id.has_value());
    const auto again = wait(buffer);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->request_id, *id);
    EXPECT_EQ(again->transport, 0);
    EXPECT_EQ(again->http_status, 200);
}

// The application owns the client's end of life when the capability flag is given: stopping the
// host must shut down a running client without an explicit call.
TEST_F(CommunityHttpLoopback, TheRuntimeShutsTheClientDownWithItsFlag) {
    CommunityServer server(folder_);
    drav_native_test::HostRecord host;
    drav_native_test::TestProduct product(drav_entry_abi::kCapabilityCommunityHttp);
    ASSERT_EQ(dravProductApplicationHostStart(host.get(), &product.raw, &product.table, nullptr,
                                              nullptr, 0),
              1);
    ASSERT_EQ(initialize(server.base()), 0);
    ASSERT_EQ(start(0, "/hold"), 1);
    ASSERT_TRUE(server.wait_for_requests(1));
    EXPECT_EQ(dravProductApplicationHostStop(host.get()), 1);
    // Read at once, without waiting, because the stop returns only after the worker has ended and
    // printed its line.
    EXPECT_NE(log().find("request=1 transport=-7"), std::string::npos) << log();
    EXPECT_EQ(start(0, "/json"), -1) << "stopped with the application";
}

TEST_F(CommunityHttpLoopback, HttpsTrustsOnlyTheConfiguredAuthority) {
    make_test_ca(folder_.path());
    CommunityServer server(folder_, true);
    {
        // The variable is set only around the initialisation and is gone again before the first
        // request. The request succeeding shows that the client takes the authority when it is
        // initialised, not per transfer.
        const ScopedEnv ca("SSL_CERT_FILE", folder_.file("ca.pem").string());
        ASSERT_EQ(initialize(server.base("https", "localhost")), 0);
    }
    ASSERT_EQ(start(0, "/json"), 1);
    auto trusted = wait_for_completion();
    ASSERT_TRUE(trusted.has_value());
    EXPECT_EQ(trusted->transport, 0);
    EXPECT_EQ(trusted->http_status, 200);
    EXPECT_EQ(trusted->body, R"({"ok":true})");
    // Needed before the second half: initialising again with the same address answers 0 for the
    // running client, which would keep the test authority.
    communityHttpShutdown();

    // Without the variable the system's store applies, which does not know the test CA.
    ASSERT_EQ(initialize(server.base("https", "localhost")), 0);
    // Ids go on counting across a shutdown, hence 2.
    ASSERT_EQ(start(0, "/json"), 2);
    auto untrusted = wait_for_completion();
    ASSERT_TRUE(untrusted.has_value());
    EXPECT_EQ(untrusted->transport, -5);
    EXPECT_EQ(untrusted->http_status, 0);
    // Curl code 60 is libcurl's failed peer verification, reported to the caller as transport -5
    // with no HTTP status.
    EXPECT_TRUE(wait_for_log(completion_line(2, -5, 0, 60, 0))) << log();
    // Only the trusted request was recorded. The second failed in the TLS handshake, before any
    // HTTP was sent.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CommunityHttpLoopback, ControlBytesNeverReachTheWire) {
    CommunityServer server(folder_);
    const std::string base = server.base();
    for (const std::string& bad : std::vector<std::string>{"\r", "\n", "\t", "\x7f"}) {
        // The byte is tried at the end and in the middle of an address. Both must leave the client
        // uninitialised, or the clean address below could be refused as a different one.
        EXPECT_EQ(initialize(base + bad), -2);
        EXPECT_EQ(initialize("http://a" + bad + "b"), -2);
    }
    ASSERT_EQ(initialize(base), 0);
    for (const std::string& bad :
         std::vector<std::string>{"\r\nX-Injected: 1", "\n", "\t", "\x7f"}) {
        // Token and path are each tried through the table function and the direct call, since a
        // line break in either could end its header or request line early and start another.
        EXPECT_EQ(start(0, "/json", "token" + bad), -2);
        EXPECT_EQ(start(0, "/json" + bad), -2);
        EXPECT_EQ(communityHttpStart(0, ("/json" + bad).c_str(), nullptr, nullptr, 0), -2);
        EXPECT_EQ(communityHttpStart(0, "/json", ("token" + bad).c_str(), nullptr, 0), -2);
    }
    // Id 1 shows that none of the refused starts got as far as taking an id, and the single
    // recorded request shows the same on the wire.
    ASSERT_EQ(start(0, "/json", "clean"), 1) << "nothing was queued before";
    ASSERT_TRUE(wait_for_completion().has_value());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), std::vector<std::string>{"Bearer clean"});
    EXPECT_TRUE(requests[0].header("X-Injected").empty());
}

}  // namespace
