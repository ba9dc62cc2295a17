/*
 * Runs a Python HTTP server for the tests and reads back what it received. CommunityServer and the
 * script share no pipe: they talk through files in the test's folder, one for the port, one for
 * the request log and one whose appearance asks the server to stop. The thread that runs the
 * script lives until the destructor has written the stop file and joined it. Requests are parsed
 * from the log anew on each query, while wait_for_completion watches the other side by polling the
 * host function until an answer arrives.
 */
#include "services_test_support.h"

#include "drav_native/community/community_http.h"
#include "drav_test/bytes.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace drav_services_test {

namespace {

// The sizes are compared first because std::equal is given no end for b and would read past it.
// The casts are needed since tolower is undefined for negative char values.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// A file that cannot be opened yields an empty string, so asking for requests before the log
// exists gives an empty list and not an error.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::vector<std::string> RecordedRequest::header(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : headers)
        if (same_name(key, name)) values.push_back(value);
    return values;
}

// Turns the log into requests, one line at a time. A request is added only when its "end" line is
// reached, so one the server is still writing is left out until a later read.
std::vector<RecordedRequest> parse_requests(const std::string& log) {
    std::vector<RecordedRequest> requests;
    std::istringstream lines(log);
    std::string line;
    RecordedRequest current;
    bool open = false;
    while (std::getline(lines, line)) {
        if (line.starts_with("request ")) {
            // The 8 skips "request ". From "request GET /a" the method is "GET" and the path "/a";
            // without a second space the path stays empty.
            const std::string rest = line.substr(8);
            const std::size_t space = rest.find(' ');
            current = {};
            current.method = rest.substr(0, space);
            current.path = space == std::string::npos ? "" : rest.substr(space + 1);
            open = true;
        } else if (open && line.starts_with("header ")) {
            const std::string rest = line.substr(7);
            // A header with an empty value may lack the space after its colon: "X-Empty:" becomes
            // the name "X-Empty" with an empty value.
            const std::size_t colon = rest.find(": ");
            if (colon == std::string::npos)
                current.headers.emplace_back(rest.substr(0, rest.find(':')), "");
            else
                current.headers.emplace_back(rest.substr(0, colon), rest.substr(colon + 2));
        } else if (open && line.starts_with("body ")) {
            // The body is logged as hex, so line breaks and binary bytes in it cannot break up the
            // line format.
            current.body = drav_test::text_from_hex(line.substr(5));
        } else if (open && line == "end") {
            requests.push_back(current);
            open = false;
        }
    }
    return requests;
}

void make_test_ca(const std::filesystem::path& folder) {
    const auto made =
        drav_test::run_python("http_community_server.py", {"make-ca", folder.string()});
    // ASSERT leaves only this function; the calling test goes on unless it checks for a fatal
    // failure itself.
    ASSERT_EQ(made.status, 0) << made.out << made.err;
}

CommunityServer::CommunityServer(const drav_test::TempDir& folder, bool tls)
    : log_(folder.file("requests.log")), stop_(folder.file("server.stop")) {
    const auto port_file = folder.file("server.port");
    std::vector<std::string> args{"serve",        port_file.string(), log_.string(),
                                  stop_.string(), "--timeout",        "240"};
    if (tls) {
        args.push_back("--tls");
        args.push_back(folder.file("server.pem").string());
        args.push_back(folder.file("server.key").string());
    }
    // The arguments are captured by copy, because the constructor returns while the thread is
    // still using them. run_python returns only once the script has ended, which is why it needs a
    // thread of its own.
    thread_ = std::thread([this, args] {
        const auto result = drav_test::run_python("http_community_server.py", args);
        status_ = result.status;
        if (result.status != 0)
            std::fprintf(stderr, "%s%s", result.out.c_str(), result.err.c_str());
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        std::error_code error;
        // The overload with an error code reports a problem as false instead of throwing, so the
        // loop simply tries again.
        if (std::filesystem::exists(port_file, error)) {
            port_ = static_cast<std::uint16_t>(std::stoul(read_text(port_file)));
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
    // The object still exists after this failure, with port 0, and its destructor still stops and
    // joins the thread.
    ADD_FAILURE() << "the community test server did not start";
}

CommunityServer::~CommunityServer() {
    // The temporary stream is closed at the end of this statement, so the file is on disk before
    // the join. In the other order the join would wait for a server that nobody had told to stop.
    std::ofstream(stop_) << "stop\n";
    thread_.join();
    // Reading the status without a lock is sound only after the join, since the thread writes it.
    EXPECT_EQ(status_, 0) << "the community test server stops on request";
}

std::string CommunityServer::base(std::string_view scheme, std::string_view host) const {
    return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port_);
}

std::vector<RecordedRequest> CommunityServer::requests() const {
    return parse_requests(read_text(log_));
}

bool CommunityServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (requests().size() >= count) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look after the deadline, so requests that arrived during the final sleep still
    // count.
    return requests().size() >= count;
}

void* host_context() {
    // Static, so the pointer stays valid after the return; only its address matters.
    static int anything = 0;
    return &anything;
}

std::optional<Completion> wait_for_completion(std::chrono::milliseconds limit) {
    // One buffer is shared by all calls, so this must not run on two threads at once. The body is
    // copied into the Completion, so a later poll cannot change an earlier result.
    static std::vector<std::uint8_t> storage(524288);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        drav_entry_abi::RawCommunityHttpPollV1 record{};
        record.storage = storage.data();
        record.capacity = storage.size();
        const std::int32_t code =
            dravProductApplicationHostPollCommunityHttpV1(host_context(), &record);
        if (code == 0)
            return Completion{record.request_id, record.transport, record.http_status,
                              std::string(reinterpret_cast<const char*>(storage.data()),
                                          static_cast<std::size_t>(record.length))};
        // Code 1 means that nothing has completed yet and the loop goes on; any other code fails
        // the test at once.
        if (code != 1) {
            ADD_FAILURE() << "poll answered " << code;
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Running out of time is not recorded as a failure here, so the caller has to check for an
    // empty result.
    return std::nullopt;
}

}  // namespace drav_services_test
