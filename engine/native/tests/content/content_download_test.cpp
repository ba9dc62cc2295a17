// The download client over real sockets on 127.0.0.1 and ::1 against a scripted Python server
// (tools/oracles/content_http_server.py) that plays one response and reports the request.

#include "drav_native/content/content_download.h"
#include "content_test_support.h"
#include "drav_test/python.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace content_download_test {

namespace {

using namespace drav_content_test;
using drav_entry_abi::RawContentDownloadExchangeV1;
namespace fs = std::filesystem;

// Downloads a package from a scripted server on the loopback address and checks what arrives, what
// is refused and what was asked for. A test builds a Response and gives its text to a
// ScriptedServer, which runs the Python script on a thread and learns the port from a file. Then
// start() begins the download and run() pumps it until it completes or fails, collecting the
// chunks by offset; finish() returns the request the server saw. The tests share one context, so a
// download has to be stopped before the next can start, which the fixture does after each test.
int g_context = 0;  // the host record stands behind the table; any non-null context does here

// One run of the scripted server.
class ScriptedServer {
  public:
    // Returns once the script has written its port file or fifteen seconds have passed, so a test
    // can connect right afterwards.
    ScriptedServer(const std::string& response, std::vector<std::string> options = {}) {
        const fs::path response_file = dir_.write("response", response);
        port_file_ = dir_.file("port");
        std::vector<std::string> args{port_file_.string(), response_file.string()};
        args.insert(args.end(), options.begin(), options.end());
        // The arguments are copied into the thread because the local vector ends with the
        // constructor. The thread writes result_, which may therefore be read only after the join
        // in finish().
        thread_ = std::thread(
            [this, args] { result_ = drav_test::run_python("content_http_server.py", args); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!fs::exists(port_file_) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::ifstream in(port_file_);
        // Stays 0 if the file is missing or holds no number, and the check below then reports the
        // failed start.
        unsigned port = 0;
        in >> port;
        port_ = static_cast<std::uint16_t>(port);
        EXPECT_NE(port_, 0) << "the scripted server did not start";
    }
    // Joins even when a test leaves early; destroying a thread that is still joinable would end
    // the whole program.
    ~ScriptedServer() { finish(); }

    std::uint16_t port() const { return port_; }

    // Waits for the server to end; the request it saw.
    std::string finish() {
        // The check lets finish() be called by the test and once more by the destructor.
        if (thread_.joinable()) thread_.join();
        const std::string prefix = "request ";
        const auto at = result_.out.find(prefix);
        // An empty string means that the script reported no request.
        if (at == std::string::npos) return {};
        std::string hex_text = result_.out.substr(at + prefix.size());
        // The request is printed in hex up to the end of the output, so the line ending has to go
        // before decoding.
        while (!hex_text.empty() && (hex_text.back() == '\n' || hex_text.back() == '\r'))
            hex_text.pop_back();
        const Bytes bytes = from_hex(hex_text);
        return std::string(bytes.begin(), bytes.end());
    }

  private:
    // Holds the response and the port file. The destructor joins the thread before members are
    // destroyed, so the directory outlasts the script using it.
    drav_test::TempDir dir_;
    fs::path port_file_;
    std::thread thread_;
    drav_test::PythonResult result_;
    std::uint16_t port_ = 0;
};

struct Response {
    std::string status_line = "HTTP/1.1 200 OK";
    std::vector<std::string> headers;
    std::string body;

    // Adds only the blank line between headers and body. Nothing is computed or corrected, so a
    // test can send a length that contradicts the body or repeat a header.
    std::string text() const {
        std::string out = status_line + "\r\n";
        for (const auto& h : headers)
            out += h + "\r\n";
        return out + "\r\n" + body;
    }
};

// What a download delivered, pump by pump.
struct Download {
    std::int32_t code = 99;                 // the pump's last answer
    std::map<std::uint64_t, Bytes> chunks;  // by offset
    std::uint64_t total = 0;
    std::uint32_t status = 0;
    // The largest value, so that the first delivered offset replaces it through min(). It stays as
    // it is when nothing arrives.
    std::uint64_t first_offset = ~0ULL;
    bool complete = false;

    // Glues the chunks together if they follow each other without a break. With 300 bytes at 0 and
    // 700 at 300, next goes 0, 300, 1000. A chunk at 400 instead of 300 gives an empty result,
    // which then fails the comparison with the package.
    Bytes joined(std::uint64_t from) const {
        Bytes all;
        std::uint64_t next = from;
        for (const auto& [offset, bytes] : chunks) {
            if (offset != next) return {};  // a gap or an overlap
            all.insert(all.end(), bytes.begin(), bytes.end());
            next += bytes.size();
        }
        return all;
    }
};

std::int32_t pump(RawContentDownloadExchangeV1& record, Bytes& payload, std::uint64_t budget) {
    // Cleared first, so that nothing left from an earlier pump can be mistaken for a new answer.
    record = {};
    record.payload = payload.data();
    record.capacity = payload.size();
    return dravProductApplicationHostPumpContentDownloadV1(&g_context, &record, budget);
}

// Pumps until the download completes or fails (ten seconds at most).
Download run(std::uint64_t budget = 262'144) {
    Download d;
    Bytes payload(65'536);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        RawContentDownloadExchangeV1 record{};
        d.code = pump(record, payload, budget);
        // Copied on each pump, failing ones included, so the caller sees the total and status
        // reported along with the error.
        d.total = record.total;
        d.status = record.status;
        if (record.delivered > 0) {
            d.first_offset = std::min(d.first_offset, record.offset);
            // The bytes are copied out because the next pump writes into the same payload buffer.
            d.chunks[record.offset] = Bytes(payload.begin(), payload.begin() + record.delivered);
        }
        d.complete = record.complete == 1;
        // 2 and negative codes are final. After 1 the loop rests a millisecond, and after 0 it
        // pumps again at once. On a timeout the last code is returned, which is neither 2 nor
        // negative.
        if (d.code == 2 || d.code < 0) break;
        if (d.code == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return d;
}

// The address goes with an explicit length that leaves out the terminating zero. The resume value
// is the number of bytes already held.
std::int32_t start(const char* address, std::uint16_t port, const Package& p,
                   std::uint64_t resume) {
    return dravProductApplicationHostStartContentDownloadV1(
        &g_context, address, static_cast<std::uint32_t>(std::strlen(address)), port,
        p.identity.data(), p.digest.data(), resume);
}

// Compared as a whole with what the server received, so the order, spelling and number of the
// header lines all count. A resume of 600 adds "Range: bytes=600-", while 0 adds no Range line.
std::string expected_request(const Package& p, const std::string& host, std::uint64_t resume) {
    std::string text = "GET /maps/" + p.identity_hex() + ".oxmap HTTP/1.1\r\n" + "Host: " + host +
                       "\r\n" + "Accept: application/octet-stream\r\n" +
                       "Accept-Encoding: identity\r\n" + "If-Match: \"" + p.digest_hex() + "\"\r\n";
    if (resume != 0) text += "Range: bytes=" + std::to_string(resume) + "-\r\n";
    return text + "Connection: close\r\n\r\n";
}

class ContentDownload : public ::testing::Test {
  protected:
    // Runs after a failed assertion too, so one broken test does not leave the shared context busy
    // for the next.
    void TearDown() override { dravProductApplicationHostStopContentDownloadV1(&g_context); }

    // A well-formed answer for a download starting at the given offset. For 600 it is a 206 with
    // Content-Length 400, Content-Range "bytes 600-999/1000" and the last 400 bytes as the body;
    // for 0 it is a 200 with all 1000.
    Response ok(std::uint64_t from = 0) const {
        Response r;
        if (from != 0) {
            r.status_line = "HTTP/1.1 206 Partial Content";
            r.headers = {"Content-Length: " + std::to_string(1000 - from),
                         "Content-Range: bytes " + std::to_string(from) + "-999/1000"};
        } else {
            r.headers = {"Content-Length: 1000"};
        }
        r.headers.push_back("Content-Type: application/octet-stream");
        r.headers.push_back("ETag: \"" + p_.digest_hex() + "\"");
        r.headers.push_back("Connection: close");
        r.body.assign(p_.bytes.begin() + static_cast<std::ptrdiff_t>(from), p_.bytes.end());
        return r;
    }

    // The lengths written out in ok() and the cases below rely on this size of 1000 bytes.
    Package p_ = make_package(1000, 1, 0x61);
};

TEST_F(ContentDownload, AFreshDownloadSendsTheExactRequestAndCompletes) {
    ScriptedServer server(ok().text());
    ASSERT_EQ(start("127.0.0.1", server.port(), p_, 0), 0);
    // A small budget: the request, the header and the body take several pumps.
    const Download d = run(300);
    EXPECT_EQ(d.code, 2);
    EXPECT_TRUE(d.complete);
    EXPECT_EQ(d.total, 1000U);
    EXPECT_EQ(d.status, 200U);
    EXPECT_EQ(d.first_offset, 0U);
    EXPECT_EQ(d.joined(0), p_.bytes);
    EXPECT_EQ(server.finish(),
              expected_request(p_, "127.0.0.1:" + std::to_string(server.port()), 0));
}

TEST_F(ContentDownload, AResumeAsksForTheRestAndAcceptsThePartialContent) {
    ScriptedServer server(ok(600).text());
    ASSERT_EQ(start("127.0.0.1", server.port(), p_, 600), 0);
    const Download d = run();
    EXPECT_EQ(d.code, 2);
    // The total is that of the whole package, taken from the Content-Range line, not the 400 bytes
    // sent.
    EXPECT_EQ(d.total, 1000U);
    EXPECT_EQ(d.status, 206U);
    EXPECT_EQ(d.first_offset, 600U);
    EXPECT_EQ(d.joined(600), Bytes(p_.bytes.begin() + 600, p_.bytes.end()));
    const std::string request = server.finish();
    EXPECT_EQ(request, expected_request(p_, "127.0.0.1:" + std::to_string(server.port()), 600));
    // Spelled out here as well, so that the line is checked apart from the helper that builds the
    // expected text.
    EXPECT_NE(request.find("\r\nRange: bytes=600-\r\n"), std::string::npos);
}

TEST_F(ContentDownload, RefusedResponsesFailTheDownload) {
    struct Case {
        const char* name;
        std::uint64_t resume;
        // Alters an answer that would otherwise be accepted, so that each case fails for the
        // reason in its name.
        std::function<void(Response&)> change;
        std::int32_t code;
        std::uint64_t total;  // reported with the failure
    };
    const std::string tag = "ETag: \"" + p_.digest_hex() + "\"";
    // Removes every header starting with the prefix. Cases that change a value remove the old line
    // first, or they would be testing a duplicate header instead.
    auto without = [](Response& r, const std::string& prefix) {
        std::erase_if(r.headers, [&](const std::string& h) { return h.starts_with(prefix); });
    };
    // The codes tell the failures apart: -5 for an answer that breaks the expected form, -6 for a
    // 404, -7 for another entity tag or a 412, -8 for a resume at the very end and -9 for a
    // package that is too large.
    const std::vector<Case> cases = {
        {"a resume answered 200", 600, [&](Response& r) { r = ok(0); }, -5, 0},
        {"a fresh download answered 206", 0, [&](Response& r) { r = ok(600); }, -5, 0},
        {"an upper-case entity tag", 0,
         [&](Response& r) {
             without(r, "ETag");
             // The same digest in other letter case counts as a different entity, so tags are
             // compared exactly.
             std::string upper = p_.digest_hex();
             for (char& c : upper)
                 c = static_cast<char>(std::toupper(c));
             r.headers.push_back("ETag: \"" + upper + "\"");
         },
         -7, 0},
        {"Transfer-Encoding", 0,
         [](Response& r) { r.headers.push_back("Transfer-Encoding: chunked"); }, -5, 0},
        {"Location", 0, [](Response& r) { r.headers.push_back("Location: /elsewhere"); }, -5, 0},
        {"no Connection: close", 0, [&](Response& r) { without(r, "Connection"); }, -5, 0},
        {"Connection: keep-alive", 0,
         [&](Response& r) {
             without(r, "Connection");
             r.headers.push_back("Connection: keep-alive");
         },
         -5, 0},
        {"two equal Content-Length lines", 0,
         [](Response& r) { r.headers.push_back("Content-Length: 1000"); }, -5, 0},
        {"Content-Length above 16 MiB", 0,
         [&](Response& r) {
             without(r, "Content-Length");
             // One byte more than 16 MiB, which is 16'777'216.
             r.headers.push_back("Content-Length: 16777217");
         },
         -9, 0},
        {"Content-Length 0 with 200", 0,
         [&](Response& r) {
             without(r, "Content-Length");
             r.headers.push_back("Content-Length: 0");
             // The body is emptied too, so the length and the body agree and only the empty
             // package is at fault.
             r.body.clear();
         },
         -5, 0},
        {"a redirect", 0, [](Response& r) { r.status_line = "HTTP/1.1 301 Moved"; }, -5, 0},
        {"404", 0,
         [&](Response& r) {
             r.status_line = "HTTP/1.1 404 Not Found";
             without(r, "Content-Length");
             r.headers.push_back("Content-Length: 0");
             r.body.clear();
         },
         -6, 0},
        {"412", 0,
         [&](Response& r) {
             r.status_line = "HTTP/1.1 412 Precondition Failed";
             without(r, "Content-Length");
             r.headers.push_back("Content-Length: 0");
             r.body.clear();
         },
         -7, 0},
        {"416 at the end of the package", 1000,
         [&](Response& r) {
             r = Response{
                 "HTTP/1.1 416 Range Not Satisfiable",
                 {"Content-Length: 0", "Content-Range: bytes */1000", tag, "Connection: close"},
                 ""};
         },
         -8, 1000},
        {"416 to a resume inside the package", 600,
         [&](Response& r) {
             // The same answer contradicts a resume at 600, because bytes 600 to 999 do exist. It
             // is therefore a malformed answer, and its total is not passed on.
             r = Response{
                 "HTTP/1.1 416 Range Not Satisfiable",
                 {"Content-Length: 0", "Content-Range: bytes */1000", tag, "Connection: close"},
                 ""};
         },
         -5, 0},
    };
    for (const Case& c : cases) {
        Response response = ok(c.resume);
        c.change(response);
        // A new server for each case, since a server plays its response only once.
        ScriptedServer server(response.text());
        ASSERT_EQ(start("127.0.0.1", server.port(), p_, c.resume), 0) << c.name;
        const Download d = run();
        EXPECT_EQ(d.code, c.code) << c.name;
        EXPECT_EQ(d.total, c.total) << c.name;
        // No body bytes may be handed out before the header has been accepted.
        EXPECT_TRUE(d.chunks.empty()) << c.name;
        // Needed inside the loop because TearDown runs only after the last case, and each case
        // begins with its own start.
        dravProductApplicationHostStopContentDownloadV1(&g_context);
    }
}

TEST_F(ContentDownload, AHeaderStillOpenAfter8192BytesFails) {
    std::string endless = "HTTP/1.1 200 OK\r\n";
    while (endless.size() < 9000)
        endless += "X-Padding: " + std::string(60, 'p') + "\r\n";
    ScriptedServer server(endless);
    ASSERT_EQ(start("127.0.0.1", server.port(), p_, 0), 0);
    EXPECT_EQ(run().code, -5);
}

TEST_F(ContentDownload, AServerClosingHalfWayFailsEveryPumpUntilStop) {
    const std::string response = ok().text();
    // Leaving out the last 500 bytes of the response keeps the whole header and the first half of
    // the body.
    ScriptedServer server(response, {"--close-after", std::to_string(response.size() - 500)});
    ASSERT_EQ(start("127.0.0.1", server.port(), p_, 0), 0);
    const Download d = run();
    EXPECT_EQ(d.code, -5);
    // What arrived before the connection closed is still delivered; the failure does not take it
    // back.
    EXPECT_EQ(d.joined(0), Bytes(p_.bytes.begin(), p_.bytes.begin() + 500));
    Bytes payload(65'536);
    // The failure is lasting: later pumps repeat the code and deliver nothing, but still report
    // the total learned from the header.
    for (int n = 0; n < 3; ++n) {
        RawContentDownloadExchangeV1 record{};
        EXPECT_EQ(pump(record, payload, 1000), -5);
        EXPECT_EQ(record.delivered, 0U);
        EXPECT_EQ(record.total, 1000U);
    }
    dravProductApplicationHostStopContentDownloadV1(&g_context);
    RawContentDownloadExchangeV1 record{};
    EXPECT_EQ(pump(record, payload, 1000), -1) << "stopped: nothing started";
}

TEST_F(ContentDownload, ASecondStartIsBusyWhileRunningAndAfterCompletion) {
    ScriptedServer server(ok().text());
    ASSERT_EQ(start("127.0.0.1", server.port(), p_, 0), 0);
    // The first download has been started but not pumped yet, and that already counts as busy.
    EXPECT_EQ(start("127.0.0.1", server.port(), p_, 0), -10);
    ASSERT_EQ(run().code, 2);
    // Completion does not free the context either; only a stop does.
    EXPECT_EQ(start("127.0.0.1", server.port(), p_, 0), -10);
    Bytes payload(65'536);
    RawContentDownloadExchangeV1 record{};
    EXPECT_EQ(pump(record, payload, 1), 2) << "complete repeats itself";
    EXPECT_EQ(record.complete, 1U);
    dravProductApplicationHostStopContentDownloadV1(&g_context);
}

TEST_F(ContentDownload, AnIpv6LiteralGoesIntoTheHostLineInBrackets) {
    // Asks for a fixed port so that the whole Host line can be written out below.
    ScriptedServer server(ok().text(), {"--family", "6", "--port", "47070"});
    ASSERT_EQ(start("::1", server.port(), p_, 0), 0);
    EXPECT_EQ(run().code, 2);
    const std::string request = server.finish();
    EXPECT_NE(request.find("\r\nHost: [::1]:" + std::to_string(server.port()) + "\r\n"),
              std::string::npos)
        << request;
    // The server may report another port than the one asked for; the check above with the reported
    // port then has to be enough.
    if (server.port() == 47070) {
        EXPECT_NE(request.find("\r\nHost: [::1]:47070\r\n"), std::string::npos);
    }
}

TEST_F(ContentDownload, ANonListeningPortFailsWithMinusFour) {
    // A port that was just free: nothing listens there.
    ScriptedServer probe(ok().text(), {"--timeout", "1"});
    // Read before finish(), which waits for the server to end and so frees the port.
    const std::uint16_t port = probe.port();
    (void)probe.finish();
    const std::int32_t started = start("127.0.0.1", port, p_, 0);
    // The refused connection may show up in start() already or only while pumping. Either is
    // accepted as long as the code is -4.
    if (started == 0)
        EXPECT_EQ(run().code, -4);
    else
        EXPECT_EQ(started, -4);
}

TEST(ContentDownloadArguments, AreRefusedBeforeAnything) {
    const Package p = make_package(10, 1, 0x62);
    // Nine characters long, which is the length passed with it in the calls below.
    const char* a = "127.0.0.1";
    const auto* i = p.identity.data();
    const auto* d = p.digest.data();
    // 256 characters that would all be valid in a name, so the length alone is the reason for the
    // refusal.
    const std::string long_name(256, 'a');
    EXPECT_EQ(dravProductApplicationHostStartContentDownloadV1(nullptr, a, 9, 80, i, d, 0), -2);
    EXPECT_EQ(dravProductApplicationHostStartContentDownloadV1(&g_context, a, 9, 0, i, d, 0), -2);
    EXPECT_EQ(dravProductApplicationHostStartContentDownloadV1(&g_context, a, 9, 80, nullptr, d, 0),
              -2);
    EXPECT_EQ(
        dravProductApplicationHostStartContentDownloadV1(&g_context, a, 9, 80, i, d, 16'777'216),
        -2);
    EXPECT_EQ(dravProductApplicationHostStartContentDownloadV1(&g_context, a, 0, 80, i, d, 0), -2);
    EXPECT_EQ(dravProductApplicationHostStartContentDownloadV1(&g_context, long_name.c_str(), 256,
                                                               80, i, d, 0),
              -2);
    // A blank inside the address is refused, and in the next call a byte outside ASCII.
    EXPECT_EQ(dravProductApplicationHostStartContentDownloadV1(&g_context, "a b", 3, 80, i, d, 0),
              -2);
    EXPECT_EQ(dravProductApplicationHostStartContentDownloadV1(&g_context, "a\x80", 2, 80, i, d, 0),
              -2);

    Bytes payload(10);
    RawContentDownloadExchangeV1 record{};
    EXPECT_EQ(pump(record, payload, 1), -1) << "nothing started";
    // The outputs start with values other than zero, so the zeros checked below must have been
    // written by the refused call. The capacity is one more than the 65'536 that run() uses.
    record = {payload.data(), 65'537, 5, 5, 5, 1, 200};
    EXPECT_EQ(dravProductApplicationHostPumpContentDownloadV1(&g_context, &record, 1), -2);
    EXPECT_EQ(record.delivered, 0U) << "a refused pump reports nothing";
    EXPECT_EQ(record.total, 0U);
    EXPECT_EQ(record.status, 0U);
    record = {payload.data(), 10, 0, 0, 0, 0, 0};
    // The budget is one above the default of run(); the next call tries 0, so both ends of the
    // range are covered.
    EXPECT_EQ(dravProductApplicationHostPumpContentDownloadV1(&g_context, &record, 262'145), -2);
    EXPECT_EQ(dravProductApplicationHostPumpContentDownloadV1(&g_context, &record, 0), -2);
    // A null payload with a capacity of 10 would leave the pump nowhere to write.
    record = {nullptr, 10, 0, 0, 0, 0, 0};
    EXPECT_EQ(dravProductApplicationHostPumpContentDownloadV1(&g_context, &record, 1), -2);
    EXPECT_EQ(dravProductApplicationHostPumpContentDownloadV1(nullptr, &record, 1), -2);
}

}  // namespace

}  // namespace content_download_test
