// The package server's request judgement on untrusted bytes, and the response it formats. The
// bytes are cut at their first empty line, as the server does.

#include "http_request.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

// An abort is what the fuzzer reports as a finding; a return of 0 means that the input broke none
// of the rules checked here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace http = drav_native::content_http;
    if (size > http::kRequestMax) return 0;
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const std::size_t end = received.find("\r\n\r\n");
    if (end == std::string_view::npos) return 0;
    // The four bytes of the empty line stay in the request, so the judgement sees it complete.
    const std::string_view request = received.substr(0, end + 4);
    const std::string_view identity =
        "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    const std::string_view digest =
        "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd";
    constexpr std::uint64_t kLength = 1000;
    const http::RequestVerdict verdict = http::judge_request(request, identity, digest, kLength);
    // These are the statuses a judgement may give; any other one aborts.
    switch (verdict.status) {
        case 200:
        case 400:
        case 404:
        case 405:
        case 412:
        case 416:
            break;
        case 206:
            // The start must lie inside the package, so that a 206 has at least one byte to send:
            // 999 passes, 1000 aborts.
            if (verdict.range_start >= kLength) std::abort();
            break;
        default:
            std::abort();
    }
    char out[http::kResponseHeaderCapacity];
    const std::size_t length =
        http::format_response(verdict.status, verdict.range_start, digest, kLength, out);
    const std::string_view header(out, length);
    // Holds for every status that got this far, errors included.
    if (!header.starts_with("HTTP/1.1 ") || !header.ends_with("Connection: close\r\n\r\n"))
        std::abort();
    return 0;
}
