// The two parsers of untrusted bytes, without sockets: the client's response header parser and
// the server's request judgement with its response headers.

#include "content_test_support.h"
#include "drav_native/content/content_download.h"
#include "http_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace http_parsers_test {

namespace {

using namespace drav_content_test;
using drav_native::ContentResponseHeader;
namespace http = drav_native::content_http;

// A digest is 64 characters of lower-case hex. The parser expects this one in each test, and kTag,
// which is built from it, must stay below it in the file.
const std::string kDigest(64, 'd');
const std::string kIdentity(64, 'a');
const std::string kTag = "ETag: \"" + kDigest + "\"\r\n";

// Passes the exact byte count, so the parser sees just these bytes. `resume` is the number of
// bytes the client already has; 0 means a fresh download.
std::int32_t parse(const std::string& bytes, std::uint64_t resume, ContentResponseHeader& out) {
    return networkContentParseResponseHeader(bytes.data(), bytes.size(), kDigest.c_str(), resume,
                                             &out);
}

// Ends the status line and adds the empty line. Each header in `headers` must bring its own line
// end.
std::string response(const std::string& status, const std::string& headers) {
    return status + "\r\n" + headers + "\r\n";
}

// Covers the answers for which the parser reports a status and lengths. Code 0 accepts the answer;
// -6 to -9 refuse it but still fill in the result, so that the caller can tell the reasons apart.
TEST(ResponseHeaderParser, StatusAndLengthsOfAcceptedAnswers) {
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t resume;
        std::int32_t code;
        std::int32_t status;
        // These are expectations for the result, not values taken from the headers: a length over
        // 16 MiB is still reported as the body, while the total stays 0.
        std::uint64_t body, total;
    };
    const std::string close = "Connection: close\r\n";
    const std::vector<Case> cases = {
        {"200", response("HTTP/1.1 200 OK", "Content-Length: 1000\r\n" + kTag + close), 0, 0, 200,
         1000, 1000},
        {"lower-case names, padded values",
         response("HTTP/1.1 200 Fine", "content-length:\t 1000 \r\netag: \"" + kDigest +
                                           "\"\r\nCONNECTION: Close\r\nX-Other: 1\r\n:\r\n"),
         0, 0, 200, 1000, 1000},
        {"206",
         response("HTTP/1.1 206 Partial Content",
                  "Content-Length: 400\r\nContent-Range: bytes 600-999/1000\r\n" + kTag + close),
         600, 0, 206, 400, 1000},
        {"206 to the last byte of 16 MiB",
         response("HTTP/1.1 206 x",
                  "Content-Length: 1\r\nContent-Range: bytes 16777215-16777215/16777216\r\n" +
                      kTag + close),
         16'777'215, 0, 206, 1, 16'777'216},
        {"416",
         response("HTTP/1.1 416 Range Not Satisfiable",
                  "Content-Length: 0\r\nContent-Range: bytes */1000\r\n" + kTag + close),
         1000, -8, 416, 0, 1000},
        {"416 past the end",
         response("HTTP/1.1 416 x",
                  "Content-Length: 0\r\nContent-Range: bytes */1000\r\n" + kTag + close),
         5000, -8, 416, 0, 1000},
        {"404", response("HTTP/1.1 404 Not Found", "Content-Length: 0\r\n" + kTag + close), 0, -6,
         404, 0, 0},
        {"412",
         response("HTTP/1.1 412 Precondition Failed", "Content-Length: 0\r\n" + kTag + close), 0,
         -7, 412, 0, 0},
        {"too large", response("HTTP/1.1 200 OK", "Content-Length: 16777217\r\n" + kTag + close), 0,
         -9, 200, 16'777'217, 0},
        {"16 MiB", response("HTTP/1.1 200 OK", "Content-Length: 16777216\r\n" + kTag + close), 0, 0,
         200, 16'777'216, 16'777'216},
    };
    for (const Case& c : cases) {
        // A fresh result for each case, so that no value from the case before can satisfy a check.
        ContentResponseHeader out{};
        EXPECT_EQ(parse(c.bytes, c.resume, out), c.code) << c.name;
        EXPECT_EQ(out.status, c.status) << c.name;
        EXPECT_EQ(out.body_length, c.body) << c.name;
        EXPECT_EQ(out.total_length, c.total) << c.name;
        // No body follows the header in these cases, so its length is that of the whole input,
        // with the empty line counted. This holds for the refused answers too.
        EXPECT_EQ(out.header_length, c.bytes.size()) << c.name;
    }
}

// Each case departs from an acceptable answer to show one reason for refusal. Nearly all give -5;
// -7 is for an answer whose tag is present but is not the expected digest in lower case between
// plain quotes.
TEST(ResponseHeaderParser, RefusedAnswers) {
    // The pieces of a good answer. Most cases keep the others intact, so that the refusal comes
    // from the changed part alone.
    const std::string length = "Content-Length: 1000\r\n";
    const std::string close = "Connection: close\r\n";
    const std::string ok = "HTTP/1.1 200 OK";
    const std::string partial = "HTTP/1.1 206 Partial Content";
    struct Case {
        const char* name;
        std::string bytes;
        std::uint64_t resume;
        std::int32_t code;
    };
    // Some numbers need a second look. 18446744073709551616 is 2^64, one more than 64 bits hold.
    // "bytes 601-1000/1001" fits its length of 400 but does not start at the resume offset 600.
    // With 600-999/2000 the body ends at 1000 and leaves the package incomplete. The 32-digit
    // first position is 29 zeros and 600: its value would be right, so it is refused for its
    // number of digits. A 416 at offset 999 of 1000 contradicts itself, since one byte is still to
    // come.
    const std::vector<Case> cases = {
        {"HTTP/1.0", response("HTTP/1.0 200 OK", length + kTag + close), 0, -5},
        {"short status line", response("HTTP/1.1 200", length + kTag + close), 0, -5},
        {"no blank after the code", response("HTTP/1.1 200-OK", length + kTag + close), 0, -5},
        {"letters in the code", response("HTTP/1.1 2x0 OK", length + kTag + close), 0, -5},
        {"a redirect", response("HTTP/1.1 302 Found", length + kTag + close), 0, -5},
        {"500", response("HTTP/1.1 500 Error", "Content-Length: 0\r\n" + kTag + close), 0, -5},
        {"a folded line", response(ok, length + kTag + " continued\r\n" + close), 0, -5},
        {"a line without a colon", response(ok, length + kTag + "nonsense\r\n" + close), 0, -5},
        {"two lengths", response(ok, length + length + kTag + close), 0, -5},
        {"a signed length", response(ok, "Content-Length: +1000\r\n" + kTag + close), 0, -5},
        {"an empty length", response(ok, "Content-Length:\r\n" + kTag + close), 0, -5},
        {"an overflowing length",
         response(ok, "Content-Length: 18446744073709551616\r\n" + kTag + close), 0, -5},
        {"two tags", response(ok, length + kTag + kTag + close), 0, -5},
        {"two connection lines", response(ok, length + kTag + close + close), 0, -5},
        {"keep-alive", response(ok, length + kTag + "Connection: keep-alive\r\n"), 0, -5},
        {"no connection line", response(ok, length + kTag), 0, -5},
        {"no tag", response(ok, length + close), 0, -5},
        {"no length", response(ok, kTag + close), 0, -5},
        {"Transfer-Encoding",
         response(ok, length + kTag + close + "Transfer-Encoding: chunked\r\n"), 0, -5},
        {"Content-Encoding", response(ok, length + kTag + close + "Content-Encoding: gzip\r\n"), 0,
         -5},
        {"Location", response(ok, length + kTag + close + "Location: /x\r\n"), 0, -5},
        {"an upper-case tag",
         response(ok, length + "ETag: \"" + std::string(64, 'D') + "\"\r\n" + close), 0, -7},
        {"a weak tag", response(ok, length + "ETag: W/\"" + kDigest + "\"\r\n" + close), 0, -7},
        {"an unquoted tag", response(ok, length + "ETag: " + kDigest + "\r\n" + close), 0, -7},
        {"length 0", response(ok, "Content-Length: 0\r\n" + kTag + close), 0, -5},
        {"200 to a resume", response(ok, length + kTag + close), 600, -5},
        {"206 to a fresh download",
         response(partial,
                  "Content-Length: 1000\r\nContent-Range: bytes 0-999/1000\r\n" + kTag + close),
         0, -5},
        {"200 with a range",
         response(ok, length + "Content-Range: bytes 0-999/1000\r\n" + kTag + close), 0, -5},
        {"206 without a range", response(partial, "Content-Length: 400\r\n" + kTag + close), 600,
         -5},
        {"206 from elsewhere",
         response(partial,
                  "Content-Length: 400\r\nContent-Range: bytes 601-1000/1001\r\n" + kTag + close),
         600, -5},
        {"206 with a short body",
         response(partial,
                  "Content-Length: 399\r\nContent-Range: bytes 600-999/1000\r\n" + kTag + close),
         600, -5},
        {"206 short of the total",
         response(partial,
                  "Content-Length: 400\r\nContent-Range: bytes 600-999/2000\r\n" + kTag + close),
         600, -5},
        {"206 past 16 MiB",
         response(partial,
                  "Content-Length: 2\r\nContent-Range: bytes 16777215-16777216/16777217\r\n" +
                      kTag + close),
         16'777'215, -5},
        {"206 with a 32-digit first",
         response(partial, "Content-Length: 400\r\nContent-Range: bytes " + std::string(29, '0') +
                               "600-999/1000\r\n" + kTag + close),
         600, -5},
        {"206 with two ranges",
         response(partial,
                  "Content-Length: 400\r\nContent-Range: bytes 600-999/1000\r\n"
                  "Content-Range: bytes 600-999/1000\r\n" +
                      kTag + close),
         600, -5},
        {"416 to a fresh download",
         response("HTTP/1.1 416 x",
                  "Content-Length: 0\r\nContent-Range: bytes */1000\r\n" + kTag + close),
         0, -5},
        {"416 inside the package",
         response("HTTP/1.1 416 x",
                  "Content-Length: 0\r\nContent-Range: bytes */1000\r\n" + kTag + close),
         999, -5},
        {"416 with a body",
         response("HTTP/1.1 416 x",
                  "Content-Length: 5\r\nContent-Range: bytes */1000\r\n" + kTag + close),
         1000, -5},
        {"416 of an empty package",
         response("HTTP/1.1 416 x",
                  "Content-Length: 0\r\nContent-Range: bytes */0\r\n" + kTag + close),
         1000, -5},
        {"412 with a body", response("HTTP/1.1 412 x", length + kTag + close), 0, -5},
    };
    for (const Case& c : cases) {
        ContentResponseHeader out{};
        EXPECT_EQ(parse(c.bytes, c.resume, out), c.code) << c.name;
        // After -5 the total must stay 0, so that no package size is taken from an answer that was
        // refused. The -7 cases are left out of this check.
        if (c.code == -5) {
            EXPECT_EQ(out.total_length, 0U) << c.name;
        }
    }
}

// Separates input that may still become a header, code 1, from arguments that can never be parsed,
// code -2.
TEST(ResponseHeaderParser, IncompleteAndInvalidInput) {
    ContentResponseHeader out{};
    // Code 1 asks for more bytes. Even a start that fits no header, such as the three bytes below,
    // is not judged before the empty line has arrived.
    EXPECT_EQ(parse("HTT", 0, out), 1);
    EXPECT_EQ(parse("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n", 0, out), 1);
    EXPECT_EQ(parse("\r\n\r", 0, out), 1);
    // 8192 bytes is the longest input the parser takes, and without an empty line it still counts
    // as incomplete. One byte more is refused outright.
    const std::string full(8192, 'x');
    EXPECT_EQ(parse(full, 0, out), 1) << "the caller decides that a full buffer failed";
    const std::string too_long(8193, 'x');
    EXPECT_EQ(parse(too_long, 0, out), -2);
    // An empty input, a digest that is not 64 characters long and a missing result are each
    // refused with -2. The other arguments are valid in each call, so one check cannot hide
    // another.
    EXPECT_EQ(networkContentParseResponseHeader("x", 0, kDigest.c_str(), 0, &out), -2);
    EXPECT_EQ(networkContentParseResponseHeader("x", 1, "abc", 0, &out), -2);
    EXPECT_EQ(networkContentParseResponseHeader("x", 1, kDigest.c_str(), 0, nullptr), -2);
    // A header that ends inside the bytes is taken up to its end; the rest is early body.
    const std::string header =
        response("HTTP/1.1 200 OK", "Content-Length: 4\r\n" + kTag + "Connection: close\r\n");
    // The four bytes of "body" must not be counted: header_length tells the caller where the body
    // starts in the buffer it has already read.
    EXPECT_EQ(parse(header + "body", 0, out), 0);
    EXPECT_EQ(out.header_length, header.size());
}

// Builds a request as response() builds an answer: the line end and the empty line are added here,
// while each header brings its own.
std::string request(const std::string& line, const std::string& headers) {
    return line + "\r\n" + headers + "\r\n";
}

// Judges each request against one package, with kIdentity, kDigest and a length of 1000.
TEST(RequestJudgement, EveryStatusTheServerAnswers) {
    // With `host` this is the smallest request that gets a 200; the cases add to it or replace a
    // part.
    const std::string get = "GET /maps/" + kIdentity + ".oxmap HTTP/1.1";
    const std::string host = "Host: 127.0.0.1:1\r\n";
    const std::string match = "If-Match: \"" + kDigest + "\"\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        // Compared for a 206 alone; the 0 in the other rows is a filler.
        std::uint64_t start;
    };
    // A malformed request gives 400 even when its method or target would fail as well: the long
    // method is not answered with 405, nor the long target with 404. A range from 0 is still a
    // 206, not a 200. Of 1000 bytes, 999 is the last valid start and 1000 gives 416. Leading zeros
    // are allowed up to 31 digits: 30 zeros and a 1 mean start 1, while 31 zeros and a 1 are
    // refused although the value is the same. "If-Match: *" gives 412, because the tag must be the
    // digest itself.
    const std::vector<Case> cases = {
        {"plain", request(get, host), 200, 0},
        {"matching", request(get, host + match), 200, 0},
        {"header names in any case", request(get, "hOsT: x\r\nif-match:  \"" + kDigest + "\" \r\n"),
         200, 0},
        {"Content-Length 0", request(get, host + "Content-Length: 0\r\n"), 200, 0},
        {"an empty name is ignored", request(get, host + ": x\r\n"), 200, 0},
        {"from 600", request(get, host + "Range: bytes=600-\r\n"), 206, 600},
        {"from 0", request(get, host + "Range: bytes=0-\r\n"), 206, 0},
        {"from the last byte", request(get, host + "Range: bytes=999-\r\n"), 206, 999},
        {"no Host", request(get, ""), 400, 0},
        {"two Hosts", request(get, host + host), 400, 0},
        {"an empty Host", request(get, "Host: \t\r\n"), 400, 0},
        {"HTTP/1.0", request("GET /maps/" + kIdentity + ".oxmap HTTP/1.0", host), 400, 0},
        {"four fields", request(get + " x", host), 400, 0},
        {"two blanks", request("GET  /maps/x HTTP/1.1", host), 400, 0},
        {"a long method", request("GETTINGS /maps/x HTTP/1.1", host), 400, 0},
        {"a long target", request("GET /" + std::string(127, 't') + " HTTP/1.1", host), 400, 0},
        {"a folded line", request(get, host + " folded\r\n"), 400, 0},
        {"no colon", request(get, host + "nonsense\r\n"), 400, 0},
        {"Content-Length 5", request(get, host + "Content-Length: 5\r\n"), 400, 0},
        {"two lengths", request(get, host + "Content-Length: 0\r\nContent-Length: 0\r\n"), 400, 0},
        {"Transfer-Encoding", request(get, host + "Transfer-Encoding: chunked\r\n"), 400, 0},
        {"two If-Match", request(get, host + match + match), 400, 0},
        {"two ranges", request(get, host + "Range: bytes=1-\r\nRange: bytes=1-\r\n"), 400, 0},
        {"HEAD", request("HEAD /maps/" + kIdentity + ".oxmap HTTP/1.1", host), 405, 0},
        {"get in lower case", request("get /maps/" + kIdentity + ".oxmap HTTP/1.1", host), 405, 0},
        {"another identity", request("GET /maps/" + std::string(64, 'b') + ".oxmap HTTP/1.1", host),
         404, 0},
        {"an upper-case identity",
         request("GET /maps/" + std::string(64, 'A') + ".oxmap HTTP/1.1", host), 404, 0},
        {"a query", request("GET /maps/" + kIdentity + ".oxmap?x HTTP/1.1", host), 404, 0},
        {"another tag", request(get, host + "If-Match: \"" + std::string(64, '0') + "\"\r\n"), 412,
         0},
        {"any tag", request(get, host + "If-Match: *\r\n"), 412, 0},
        {"a closed range", request(get, host + "Range: bytes=5-10\r\n"), 416, 0},
        {"a suffix range", request(get, host + "Range: bytes=-5\r\n"), 416, 0},
        {"letters", request(get, host + "Range: bytes=x-\r\n"), 416, 0},
        {"the end", request(get, host + "Range: bytes=1000-\r\n"), 416, 0},
        {"another unit", request(get, host + "Range: Bytes=1-\r\n"), 416, 0},
        {"32 digits", request(get, host + "Range: bytes=" + std::string(31, '0') + "1-\r\n"), 416,
         0},
        {"31 digits", request(get, host + "Range: bytes=" + std::string(30, '0') + "1-\r\n"), 206,
         1},
    };
    for (const Case& c : cases) {
        // The length of 1000 is what the range cases are measured against; changing it moves the
        // border between 206 and 416.
        const auto verdict = http::judge_request(c.bytes, kIdentity, kDigest, 1000);
        EXPECT_EQ(verdict.status, c.status) << c.name;
        if (c.status == 206) {
            EXPECT_EQ(verdict.range_start, c.start) << c.name;
        }
    }
}

// Compares whole headers byte for byte, so a change in the order, spelling or spacing of a line
// fails here.
TEST(RequestJudgement, ResponseHeadersAreExact) {
    // Shared by all the cases without being cleared; the returned length alone marks where a
    // header ends.
    char out[http::kResponseHeaderCapacity];
    const std::string tag = "ETag: \"" + kDigest + "\"\r\n";
    // Each status is formatted with start 600 and length 1000, but only the 206 uses the start: it
    // announces 1000 - 600 = 400 bytes and the range 600-999. The 200 announces all 1000, and the
    // errors announce 0. The 416 also names the total, which lets a client compare it with what it
    // has. 431 does not appear among the judgement cases above, yet the formatter must know it
    // too.
    const std::pair<int, std::string> cases[] = {
        {200,
         "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Type: application/octet-stream\r\n"
         "Accept-Ranges: bytes\r\n" +
             tag + "Connection: close\r\n\r\n"},
        {206,
         "HTTP/1.1 206 Partial Content\r\nContent-Length: 400\r\nContent-Range: bytes "
         "600-999/1000\r\nContent-Type: application/octet-stream\r\nAccept-Ranges: bytes\r\n" +
             tag + "Connection: close\r\n\r\n"},
        {416,
         "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nContent-Range: bytes "
         "*/1000\r\n" +
             tag + "Connection: close\r\n\r\n"},
        {400,
         "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n" + tag + "Connection: close\r\n\r\n"},
        {404,
         "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n" + tag + "Connection: close\r\n\r\n"},
        {405, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n" + tag +
                  "Connection: close\r\n\r\n"},
        {412, "HTTP/1.1 412 Precondition Failed\r\nContent-Length: 0\r\n" + tag +
                  "Connection: close\r\n\r\n"},
        {431, "HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n" + tag +
                  "Connection: close\r\n\r\n"},
    };
    for (const auto& [status, text] : cases) {
        const std::size_t length = http::format_response(status, 600, kDigest, 1000, out);
        // Builds the string from the length and not from a terminating zero, so the test does not
        // depend on there being one.
        EXPECT_EQ(std::string(out, length), text) << status;
    }
}

}  // namespace

}  // namespace http_parsers_test
