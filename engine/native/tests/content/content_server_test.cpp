// The map-package server over real sockets on 127.0.0.1: curl against the serving executable
// (drav-content-serve), a raw socket for the 431 answer, and the start refusals in process.

#include "drav_native/content/content_server.h"
#include "content_server_support.h"
#include "content_test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace content_server_test {

namespace {

using namespace drav_content_test;
namespace fs = std::filesystem;

// Only its address matters: the calls take it as a non-null context, and the argument tests pass
// nullptr in its place to get -2.
int g_context = 0;

// Runs curl and raw sockets against one serving process shared by the whole suite. The package
// file, the process and its port stay the same from test to test, so a test here must not change
// the file or stop the server. Expected answers are built from the package's own identity and
// digest, which keeps the header comparisons exact.
class ServedPackage : public ::testing::Test {
  protected:
    // The order matters: the file has to be in place before the process starts, because a start on
    // a missing file is refused. It is stored under published_name(), since the server also
    // refuses a file whose name does not match the identity.
    static void SetUpTestSuite() {
        temp_ = new drav_test::TempDir;
        package_ = new Package(make_package(1000, 5, 0x71));
        path_ = temp_->path() / "Packages" / package_->published_name();
        write_file(path_, package_->bytes);
        server_ = new ServerProcess(*temp_, "127.0.0.1", path_, *package_);
    }
    // The server goes first, so the process is stopped while the package and the folder it serves
    // from still exist.
    static void TearDownTestSuite() {
        delete server_;
        delete package_;
        delete temp_;
    }

    // The identity is a parameter so that the 404 case can ask for a package this server does not
    // hold.
    static std::string url(const std::string& identity_hex) {
        return "http://127.0.0.1:" + std::to_string(server_->port()) + "/maps/" + identity_hex +
               ".oxmap";
    }
    static std::string url() { return url(package_->identity_hex()); }
    // The entity tag is the digest of the package's bytes, in quotes, while the URL carries the
    // identity. It ends with its own line break so it can be put between other header lines.
    static std::string tag() { return "ETag: \"" + package_->digest_hex() + "\"\r\n"; }

    // Answers are compared as whole strings, so the order of these lines counts. The 416 answers
    // have a Content-Range line before the tag and are therefore written out in the table instead.
    static std::string error_answer(const std::string& status_line) {
        return status_line + "\r\nContent-Length: 0\r\n" + tag() + "Connection: close\r\n\r\n";
    }

    // Static because the suite's set-up and tear-down are static functions; the pointers are owned
    // here and released in TearDownTestSuite.
    static drav_test::TempDir* temp_;
    static Package* package_;
    static fs::path path_;
    static ServerProcess* server_;
};

drav_test::TempDir* ServedPackage::temp_ = nullptr;
Package* ServedPackage::package_ = nullptr;
fs::path ServedPackage::path_;
ServerProcess* ServedPackage::server_ = nullptr;

TEST_F(ServedPackage, AWholeGetWithTheRightEntityTag) {
    // ServerProcess starts with port 0, so 0 here would mean that no listening port was learnt and
    // the requests below would be pointless.
    ASSERT_NE(server_->port(), 0);
    // If-Match names the same digest that the server sends as its entity tag, so the condition
    // holds and the file is served.
    const CurlRun run = curl(*temp_, {"-H", "If-Match: \"" + package_->digest_hex() + "\""}, url());
    ASSERT_EQ(run.exit, 0) << run.err;
    // The whole header block is compared, so an added, missing or reordered line fails the test.
    EXPECT_EQ(run.headers,
              "HTTP/1.1 200 OK\r\n"
              "Content-Length: 1000\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Accept-Ranges: bytes\r\n" +
                  tag() + "Connection: close\r\n\r\n");
    EXPECT_TRUE(files_equal(*temp_, run.body, path_));
}

// curl turns "600-" into a range without an end. Of 1000 bytes that leaves 1000 - 600 = 400,
// numbered 600 to 999, because the last position in Content-Range is inclusive.
TEST_F(ServedPackage, OpenEndedRangesArePartialContent) {
    const CurlRun tail = curl(*temp_, {"-r", "600-"}, url());
    ASSERT_EQ(tail.exit, 0) << tail.err;
    EXPECT_EQ(tail.headers,
              "HTTP/1.1 206 Partial Content\r\n"
              "Content-Length: 400\r\n"
              "Content-Range: bytes 600-999/1000\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Accept-Ranges: bytes\r\n" +
                  tag() + "Connection: close\r\n\r\n");
    EXPECT_EQ(read_bytes(tail.body), Bytes(package_->bytes.begin() + 600, package_->bytes.end()));

    // A range from 0 covers the whole file but is still answered with 206 and a Content-Range, not
    // with 200.
    const CurlRun whole = curl(*temp_, {"-r", "0-"}, url());
    ASSERT_EQ(whole.exit, 0) << whole.err;
    EXPECT_EQ(status_line(whole.headers), "HTTP/1.1 206 Partial Content");
    EXPECT_NE(whole.headers.find("\r\nContent-Range: bytes 0-999/1000\r\n"), std::string::npos);
    EXPECT_TRUE(files_equal(*temp_, whole.body, path_));
}

// Each case changes one thing about an otherwise good request and compares the complete header
// block, so the status, the zero length and the tag are checked together.
TEST_F(ServedPackage, ErrorStatusesCarryNoBodyAndTheServersEntityTag) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string identity_hex;
        std::string answer;
    };
    // 64 hexadecimal digits, the same form as a real identity, so the path is well formed and only
    // the package is unknown.
    const std::string other_identity(64, 'e');
    // The range 5-10 lies inside the 1000 bytes and is still refused, because only ranges without
    // an end are served. The range 1000- starts one past the last byte, 999. Passing "Host:" with
    // no value makes curl leave that line out.
    const std::vector<Case> cases = {
        {"another entity tag",
         {"-H", "If-Match: \"" + std::string(64, '0') + "\""},
         package_->identity_hex(),
         error_answer("HTTP/1.1 412 Precondition Failed")},
        {"a closed range",
         {"-r", "5-10"},
         package_->identity_hex(),
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n"
         "Content-Range: bytes */1000\r\n" +
             tag() + "Connection: close\r\n\r\n"},
        {"a range at the end",
         {"-r", "1000-"},
         package_->identity_hex(),
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n"
         "Content-Range: bytes */1000\r\n" +
             tag() + "Connection: close\r\n\r\n"},
        {"DELETE",
         {"-X", "DELETE"},
         package_->identity_hex(),
         error_answer("HTTP/1.1 405 Method Not Allowed")},
        {"HEAD", {"-I"}, package_->identity_hex(), error_answer("HTTP/1.1 405 Method Not Allowed")},
        {"HTTP/1.0",
         {"--http1.0"},
         package_->identity_hex(),
         error_answer("HTTP/1.1 400 Bad Request")},
        {"no Host line",
         {"-H", "Host:"},
         package_->identity_hex(),
         error_answer("HTTP/1.1 400 Bad Request")},
        {"another identity", {}, other_identity, error_answer("HTTP/1.1 404 Not Found")},
    };
    for (const Case& c : cases) {
        const CurlRun run = curl(*temp_, c.args, url(c.identity_hex));
        // curl exits with 0 on an error status because it is not told to fail on one; a non-zero
        // exit here means the exchange itself broke.
        EXPECT_EQ(run.exit, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.headers, c.answer) << c.name;
        // With -I curl writes the header itself to its output file; the others have no body.
        const auto body = read_bytes(run.body);
        // A missing output file counts as an empty body, since no bytes arrived to be written.
        if (c.args != std::vector<std::string>{"-I"}) {
            EXPECT_TRUE(!body || body->empty()) << c.name;
        }
    }
}

TEST_F(ServedPackage, AFullRequestBufferWithoutItsEmptyLineIs431) {
    // Exactly 8192 header bytes and no empty line; curl cannot stop short of its header's end.
    std::string request =
        "GET /maps/" + package_->identity_hex() + ".oxmap HTTP/1.1\r\nHost: x\r\n";
    while (request.size() < 8192)
        request += "X-Filler: " + std::string(40, 'f') + "\r\n";
    // Cuts the last 20 bytes, which ends the request inside a filler's value, without a line
    // break.
    request.resize(8192);
    // Guards the premise: with an empty line in it the request would be complete and could not
    // show the 431 answer.
    ASSERT_EQ(request.find("\r\n\r\n"), std::string::npos);
    const RawExchange answer = raw_exchange(server_->port(), request, std::chrono::seconds(10));
    // closed tells a server that hung up by itself from a wait that merely ran into the ten
    // seconds.
    EXPECT_TRUE(answer.closed);
    EXPECT_EQ(answer.received, error_answer("HTTP/1.1 431 Request Header Fields Too Large"));
}

TEST_F(ServedPackage, BytesBehindTheEmptyLineAreIgnored) {
    // The seven bytes of GARBAGE follow a complete request that announces no body, so they must
    // neither spoil the answer nor start a second one.
    const std::string request = "GET /maps/" + package_->identity_hex() +
                                ".oxmap HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\nGARBAGE";
    const RawExchange answer = raw_exchange(server_->port(), request, std::chrono::seconds(10));
    EXPECT_EQ(status_line(answer.received), "HTTP/1.1 200 OK");
    // The 4 is the length of the empty line's "\r\n\r\n"; what remains behind it is the body, and
    // it must be exactly the 1000 bytes of one answer.
    EXPECT_EQ(answer.received.size() - answer.received.find("\r\n\r\n") - 4, 1000U);
}

// Start refusals and the pump's own codes, in process.
class ServerStart : public ::testing::Test {
  protected:
    // The running server belongs to the process, not to a fixture object, so one left running
    // would make the next test's start answer -10. Stopping is also done when nothing runs, as
    // after the refusal tests.
    void TearDown() override { networkContentHostStop(); }

    std::int32_t start(const fs::path& path, const Package& p, std::uint16_t port = 0,
                       std::uint16_t* bound = nullptr) {
        // A non-zero value to begin with, so the check below proves that a failed start writes 0
        // and does not just leave the variable alone.
        std::uint16_t out = 7;
        const std::string text = path.string();
        const std::int32_t status = dravProductApplicationHostStartContentServerV1(
            &g_context, "127.0.0.1", 9, port, p.identity.data(), p.digest.data(), text.c_str(),
            static_cast<std::uint32_t>(text.size()), &out);
        if (status != 0) {
            EXPECT_EQ(out, 0) << "a failed start reports no port";
        }
        if (bound != nullptr) *bound = out;
        return status;
    }

    drav_test::TempDir temp_;
    Package p_ = make_package(1000, 6, 0xab);  // letters in its hexadecimal form
    // Built from temp_ and p_, so it has to stay declared after both. No file exists there until a
    // test writes one.
    fs::path path_ = temp_.path() / p_.published_name();
};

TEST_F(ServerStart, PortZeroBindsASystemChosenPort) {
    write_file(path_, p_.bytes);
    std::uint16_t port = 0;
    ASSERT_EQ(start(path_, p_, 0, &port), 0);
    EXPECT_NE(port, 0);
    EXPECT_EQ(networkContentHostPort(), port);
    // The second start asks for a free port too, so -10 comes from the running server and not from
    // a clash of ports.
    EXPECT_EQ(start(path_, p_), -10) << "already running";
    EXPECT_EQ(networkContentHostPort(), port) << "the running server is kept";
    // This server makes progress only while it is pumped, so the exchange pumps it on this thread;
    // a blocking raw_exchange would wait for an answer that cannot come.
    const RawExchange answer = pumped_exchange(
        port, "GET /maps/" + p_.identity_hex() + ".oxmap HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(status_line(answer.received), "HTTP/1.1 200 OK");
    networkContentHostStop();
    EXPECT_EQ(networkContentHostPort(), 0);
    // A count of 1 is a valid argument, so -1 can only mean that no server is running.
    EXPECT_EQ(dravProductApplicationHostPumpContentServerV1(&g_context, 1), -1);
}

TEST_F(ServerStart, RefusesFilesThatAreNotTheVerifiedPackage) {
    write_file(path_, p_.bytes);
    // The copy has the right bytes and the right identity in capitals. Only the letter case
    // differs, so the name must match the lower-case form exactly.
    std::string upper = p_.identity_hex();
    for (char& c : upper)
        c = static_cast<char>(std::toupper(c));
    const fs::path upper_path = temp_.path() / (upper + ".oxmap");
    fs::copy_file(path_, upper_path);
    EXPECT_EQ(start(upper_path, p_), -2);
    // No file of this name exists, yet the answer is -2 and not the -6 of a missing file: the name
    // is judged before the file is looked at.
    EXPECT_EQ(start(temp_.path() / "package.oxmap", p_), -2);

    Bytes changed = p_.bytes;
    // One flipped bit in the last byte keeps name and size correct, so only a digest over the
    // whole file can notice it.
    changed[999] ^= 1;
    write_file(path_, changed);
    EXPECT_EQ(start(path_, p_), -7);

    Package big = p_;
    // One byte more than 16 MiB (16,777,216). The digest is recomputed to match, which leaves the
    // size as the only reason to refuse.
    big.bytes = seeded_bytes(16'777'217, 7);
    big.digest = sha256_of(big.bytes);
    write_file(path_, big.bytes);
    EXPECT_EQ(start(path_, big), -9);

    // The link's target holds the right bytes, so it is the link itself that is refused.
    write_file(temp_.path() / "target", p_.bytes);
    fs::remove(path_);
    fs::create_symlink(temp_.path() / "target", path_);
    EXPECT_EQ(start(path_, p_), -6) << "a link is never followed";

    fs::remove(path_);
    EXPECT_EQ(start(path_, p_), -6) << "missing";
    fs::create_directory(path_);
    EXPECT_EQ(start(path_, p_), -6) << "a folder";
    fs::remove(path_);
    // An empty file gets the -6 of an unusable file, not the -7 of a wrong digest.
    write_file(path_, Bytes{});
    EXPECT_EQ(start(path_, p_), -6) << "empty";
    fs::remove(path_);
    // Opening a FIFO for reading normally blocks until a writer comes. The time limit turns such a
    // hang into a failure, and release_waiters is there to free a start that got stuck.
    WatchedFifo fifo(path_);
    std::int32_t answer = 0;
    EXPECT_TRUE(finishes_within(
        std::chrono::seconds(5), [&] { answer = start(path_, p_); },
        [&] { fifo.release_waiters(); }));
    EXPECT_EQ(answer, -6) << "a FIFO";
    EXPECT_EQ(networkContentHostPort(), 0);
}

TEST_F(ServerStart, ArgumentsAreRefusedWithMinusTwo) {
    write_file(path_, p_.bytes);
    const std::string text = path_.string();
    const auto n = static_cast<std::uint32_t>(text.size());
    const auto* i = p_.identity.data();
    const auto* d = p_.digest.data();
    // Starts at 9 so that the check after the first call shows a refused start clearing the port
    // even when the context is null.
    std::uint16_t port = 9;
    EXPECT_EQ(dravProductApplicationHostStartContentServerV1(nullptr, "::1", 3, 0, i, d,
                                                             text.c_str(), n, &port),
              -2);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(dravProductApplicationHostStartContentServerV1(&g_context, "::1", 3, 0, i, d,
                                                             text.c_str(), n, nullptr),
              -2);
    EXPECT_EQ(dravProductApplicationHostStartContentServerV1(&g_context, "a b", 3, 0, i, d,
                                                             text.c_str(), n, &port),
              -2);
    EXPECT_EQ(dravProductApplicationHostStartContentServerV1(&g_context, "::1", 0, 0, i, d,
                                                             text.c_str(), n, &port),
              -2);
    // The length passed covers the NUL and the "x" behind it, so the path would be cut short if it
    // were used as a C string.
    const std::string with_nul = text + std::string(1, '\0') + "x";
    EXPECT_EQ(dravProductApplicationHostStartContentServerV1(
                  &g_context, "::1", 3, 0, i, d, with_nul.c_str(),
                  static_cast<std::uint32_t>(with_nul.size()), &port),
              -2);
    // The buffer holds far less than 4097 bytes, so the length has to be refused before the path
    // is read.
    EXPECT_EQ(dravProductApplicationHostStartContentServerV1(&g_context, "::1", 3, 0, i, d,
                                                             text.c_str(), 4097, &port),
              -2);
    // The count may run from 1 to 262,144. No server is running here, so -2 also shows that the
    // exported function checks its arguments before it looks for a server; the inner function
    // below does it the other way round.
    EXPECT_EQ(dravProductApplicationHostPumpContentServerV1(&g_context, 0), -2);
    EXPECT_EQ(dravProductApplicationHostPumpContentServerV1(&g_context, 262'145), -2);
    EXPECT_EQ(dravProductApplicationHostPumpContentServerV1(nullptr, 1), -2);
    EXPECT_EQ(networkContentHostPump(0), -1) << "not running comes first";
}

TEST_F(ServerStart, AFifthClientWaitsUntilASlotFrees) {
    write_file(path_, p_.bytes);
    std::uint16_t port = 0;
    ASSERT_EQ(start(path_, p_, 0, &port), 0);
    const std::string request =
        "GET /maps/" + p_.identity_hex() + ".oxmap HTTP/1.1\r\nHost: h\r\n\r\n";
    // Five copies of one request, one per client, all driven from this thread together with the
    // server. A client that finds no free slot must be kept waiting and then served, not turned
    // away.
    const std::vector<RawExchange> answers = pumped_exchanges(port, std::vector(5, request));
    ASSERT_EQ(answers.size(), 5U);
    for (const RawExchange& answer : answers) {
        EXPECT_EQ(status_line(answer.received), "HTTP/1.1 200 OK");
        // Each connection is closed after its answer, which is what frees a slot for the client
        // still waiting.
        EXPECT_TRUE(answer.closed);
    }
}

}  // namespace

}  // namespace content_server_test
