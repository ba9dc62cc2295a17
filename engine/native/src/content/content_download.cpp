// The map-package download client. Nothing blocks: the connection is non-blocking and a pump
// takes at most one step of each kind (connect, send, receive) and delivers at most one chunk.
// The response is judged strictly; anything unusual fails the download, and the failure repeats
// on every pump until the client is stopped.

#include "drav_native/content/content_download.h"

#include "content_text.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

using drav_entry_abi::RawContentDownloadExchangeV1;
using drav_native::ContentResponseHeader;
using drav_native::kContentResponseHeaderMax;
namespace text = drav_native::content_text;

// Zero and the positive codes mean the download is still alive or done; the negative codes are
// failures. The header parser shares them: there kIdle means the header is not complete yet and
// kDownloadProgress means it was accepted.
constexpr std::int32_t kDownloadProgress = 0;
constexpr std::int32_t kIdle = 1;
constexpr std::int32_t kComplete = 2;
constexpr std::int32_t kNotStarted = -1;
constexpr std::int32_t kDownloadInvalid = -2;
constexpr std::int32_t kDownloadResolve = -3;
constexpr std::int32_t kDownloadSocket = -4;
constexpr std::int32_t kProtocol = -5;
constexpr std::int32_t kDownloadNotFound = -6;
constexpr std::int32_t kDownloadDigest = -7;
constexpr std::int32_t kRange = -8;
constexpr std::int32_t kDownloadTooLarge = -9;
constexpr std::int32_t kDownloadBusy = -10;

constexpr std::uint64_t kDownloadMaxPackage = 16 * 1024 * 1024;
// A resumed answer must still carry at least one byte and the package may not exceed 16777216
// bytes, so the highest offset that can work is 16777215.
constexpr std::uint64_t kMaxResume = kDownloadMaxPackage - 1;
constexpr std::uint64_t kDownloadMaxBudget = 256 * 1024;
constexpr std::uint64_t kMaxChunk = 65536;
constexpr std::size_t kDownloadMaxAddress = 255;
constexpr std::size_t kRequestCapacity = 1024;  // 1023 characters and a terminator

// The states advance in this order. Connecting is skipped when the connection stands at once, and
// Complete and Failed hold until reset_client runs. Idle must stay 0 because new clients are
// zero-filled.
enum ClientState : int {
    kStateIdle = 0,
    kStateConnecting = 1,
    kStateSending = 2,
    kStateHeader = 3,
    kStateBody = 4,
    kStateComplete = 5,
    kStateFailed = 6,
};

// Kept as plain data because reset_client clears it with memset; a member with a constructor or an
// owned resource would break that.
struct ContentClient {
    int state;
    // -1 means no socket. Zero is a valid descriptor, so a zero-filled client must have this field
    // set afterwards.
    int socket;
    char address[kDownloadMaxAddress + 1];
    char identity[65];
    char digest[65];
    std::uint16_t port;
    std::uint64_t resume_offset;
    char request[kRequestCapacity];
    std::size_t request_length;
    std::size_t request_sent;
    // The extra byte holds the terminator written after a receive that fills the buffer.
    char header[kContentResponseHeaderMax + 1];
    std::size_t header_received;
    std::size_t early_offset;  // body bytes that arrived behind the header, in `header`
    std::size_t early_length;
    std::uint64_t body_length;
    // The size of the whole package, while body_length covers this answer alone. A resume at 1000
    // of a 5000-byte package has a body of 4000 and a total of 5000.
    std::uint64_t total_length;
    std::uint64_t body_received;  // taken from the connection, the early body included
    // While the body is read, body_received equals body_delivered plus early_length: the early
    // bytes are counted as received before they are handed over.
    std::uint64_t body_delivered;
    // The HTTP status, 0 until a header has been parsed.
    std::int32_t status;
    // The code that later pumps repeat while the state is Failed.
    std::int32_t failure;
};

// Process-wide: one download at a time, on the main thread.
ContentClient g_client = [] {
    // Without the -1 the first reset_client would see socket 0 and close a descriptor the client
    // does not own.
    ContentClient idle{};
    idle.socket = -1;
    return idle;
}();

// The socket is closed first because memset wipes its number. Running it again on an idle client
// changes nothing.
void reset_client() {
    if (g_client.socket >= 0) ::close(g_client.socket);
    std::memset(&g_client, 0, sizeof g_client);
    g_client.socket = -1;
    g_client.state = kStateIdle;
}

// Ends the download but keeps the status, total and delivered counts, so later pumps can still
// report them. It returns its argument so that a caller can fail and return in one statement.
std::int32_t download_failure(std::int32_t code) {
    g_client.failure = code;
    if (g_client.socket >= 0) ::close(g_client.socket);
    g_client.socket = -1;
    g_client.state = kStateFailed;
    return code;
}

// An interrupted call counts as "not now": nothing was transferred, and the next pump tries again.
bool download_would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// A header line's name and its value with blanks and tabs trimmed.
struct HeaderLine {
    // Both views point into the received header text and hold only as long as that buffer does.
    std::string_view name;
    std::string_view value;
};

// "bytes FIRST-LAST/TOTAL" with 1 to 31 digits for FIRST and LAST.
bool parse_content_range(std::string_view value, std::uint64_t& first, std::uint64_t& last,
                         std::uint64_t& total) {
    // For "bytes 100-499/500" the unit is cut off, the hyphen is then at 3 and the slash at 7,
    // which gives "100", "499" and "500". Whether the numbers fit together is left to the caller.
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit)) return false;
    value.remove_prefix(kUnit.size());
    const std::size_t hyphen = value.find('-');
    const std::size_t slash = value.find('/');
    // A slash ahead of the hyphen must be refused here, as slash - hyphen - 1 would wrap below
    // zero.
    if (hyphen == std::string_view::npos || slash == std::string_view::npos || slash < hyphen)
        return false;
    const std::string_view first_text = value.substr(0, hyphen);
    const std::string_view last_text = value.substr(hyphen + 1, slash - hyphen - 1);
    if (first_text.size() > 31 || last_text.size() > 31) return false;
    return text::parse_decimal(first_text, first) && text::parse_decimal(last_text, last) &&
           text::parse_decimal(value.substr(slash + 1), total);
}

// Finishes a pending connection without waiting: 1 not yet, 0 connected, -4 failed.
std::int32_t pumpConnect() {
    // The zero timeout makes poll report the present state and return at once.
    pollfd descriptor{g_client.socket, POLLOUT, 0};
    const int ready = ::poll(&descriptor, 1, 0);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return kIdle;
    if (ready < 0) return kDownloadSocket;
    // A failed connection attempt also wakes poll, so readiness alone proves nothing. SO_ERROR
    // holds the real outcome of the pending connect.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(g_client.socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0 ||
        (descriptor.revents & POLLOUT) == 0)
        return kDownloadSocket;
    return kDownloadProgress;
}

}  // namespace

// A whole text of decimal digits to an unsigned 64-bit value, refusing anything else and any
// overflow.
static bool parseUnsigned(std::string_view digits, std::uint64_t& value) {
    return text::parse_decimal(digits, value);
}

// Judges the header from its first byte on each call and keeps nothing between calls, so the
// caller passes all it has received so far. Fields found before a failure stay in the result,
// which lets the client report the status and total of a refused answer. A null result is refused
// first because the result is cleared before the other arguments are checked.
extern "C" std::int32_t networkContentParseResponseHeader(const char* bytes, std::size_t length,
                                                          const char* digest_hex,
                                                          std::uint64_t resume_offset,
                                                          ContentResponseHeader* result) {
    if (result == nullptr) return kDownloadInvalid;
    *result = {};
    if (bytes == nullptr || length < 1 || length > kContentResponseHeaderMax ||
        digest_hex == nullptr || ::strnlen(digest_hex, 65) != 64)
        return kDownloadInvalid;
    const std::string_view received(bytes, length);
    // Until the empty line arrives nothing is judged, not even a status line that is already
    // wrong.
    const std::size_t end = received.find("\r\n\r\n");
    if (length < 4 || end == std::string_view::npos) return kIdle;
    // The 4 covers the CR LF of the last line and the empty line. With the match at 206, the body
    // starts at 210.
    result->header_length = end + 4;

    const std::string_view header = received.substr(0, end + 2);  // every line ends with CR LF
    const std::size_t status_end = header.find("\r\n");
    const std::string_view status_line = header.substr(0, status_end);
    // "HTTP/1.1 " fills positions 0 to 8, the digits 9 to 11 and a space 12. The reason text may
    // be missing, but the space before it may not.
    if (status_line.size() < 13 || !status_line.starts_with("HTTP/1.1 ") ||
        !text::is_digit(status_line[9]) || !text::is_digit(status_line[10]) ||
        !text::is_digit(status_line[11]) || status_line[12] != ' ')
        return kProtocol;
    const std::int32_t status =
        (status_line[9] - '0') * 100 + (status_line[10] - '0') * 10 + (status_line[11] - '0');
    // Stored ahead of the remaining checks so that a failure further down still carries the
    // status.
    result->status = status;
    // Redirects are not followed, whatever their other lines say.
    if (status >= 300 && status <= 399) return kProtocol;

    bool have_length = false;
    bool have_range = false;
    bool have_tag = false;
    bool have_connection = false;
    bool refused = false;
    std::string_view content_range;
    std::string_view tag;
    std::string_view lines = header.substr(status_end + 2);
    // The header text keeps its final CR LF, so a line end is found as long as text is left, and
    // line_end + 2 stays within it.
    while (!lines.empty()) {
        const std::size_t line_end = lines.find("\r\n");
        const std::string_view line = lines.substr(0, line_end);
        lines.remove_prefix(line_end + 2);
        // A leading blank would continue the previous line; such folded lines are refused instead
        // of joined.
        if (line.empty() || line.front() == ' ' || line.front() == '\t') return kProtocol;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return kProtocol;
        const HeaderLine field{line.substr(0, colon), text::trim_blanks(line.substr(colon + 1))};
        // A repeated line is refused for each of the four headers used here, since two values
        // could contradict each other.
        if (text::equals_ignoring_case(field.name, "Content-Length")) {
            std::uint64_t value = 0;
            if (have_length || !parseUnsigned(field.value, value)) return kProtocol;
            have_length = true;
            result->body_length = value;
        } else if (text::equals_ignoring_case(field.name, "Content-Range")) {
            if (have_range) return kProtocol;
            have_range = true;
            content_range = field.value;
        } else if (text::equals_ignoring_case(field.name, "ETag")) {
            if (have_tag) return kProtocol;
            have_tag = true;
            tag = field.value;
        } else if (text::equals_ignoring_case(field.name, "Connection")) {
            if (have_connection || !text::equals_ignoring_case(field.value, "close"))
                return kProtocol;
            have_connection = true;
        } else if (text::equals_ignoring_case(field.name, "Transfer-Encoding") ||
                   text::equals_ignoring_case(field.name, "Content-Encoding") ||
                   text::equals_ignoring_case(field.name, "Location")) {
            // These make the body something other than the plain package bytes, or point
            // elsewhere. They are noted here and refused after the loop.
            refused = true;
        }
    }
    // Required for error statuses too: a 404 without these lines is a protocol failure, not
    // kDownloadNotFound. The server's format_response writes the three into each of its answers.
    if (!have_tag || !have_length || !have_connection || refused) return kProtocol;
    // 66 is 64 digits and two quotes, so a weak tag starting with W/ does not pass. This comes
    // before the status is weighed, so an answer about a different package gives kDownloadDigest
    // even when it is a 404.
    if (tag.size() != 66 || tag.front() != '"' || tag.back() != '"' ||
        tag.substr(1, 64) != std::string_view(digest_hex, 64))
        return kDownloadDigest;

    const std::uint64_t body = result->body_length;
    switch (status) {
        case 200:
        case 206: {
            if (body == 0) return kProtocol;
            if (body > kDownloadMaxPackage) return kDownloadTooLarge;
            // A download from the start accepts just a plain 200; a 206 or a Content-Range line
            // would describe something that was not asked for.
            if (resume_offset == 0) {
                if (status != 200 || have_range) return kProtocol;
                result->total_length = body;
                return kDownloadProgress;
            }
            std::uint64_t first = 0;
            std::uint64_t last = 0;
            std::uint64_t total = 0;
            // The range must start at the requested offset and run to the end of the package.
            // Offset 1000 with "bytes 1000-4999/5000" needs a body of 4999 - 1000 + 1 = 4000. The
            // UINT64_MAX test keeps last + 1 from wrapping to 0. A 200 is refused, as its body
            // would start at byte 0 instead of the resume point.
            if (status != 206 || !have_range ||
                !parse_content_range(content_range, first, last, total) || first != resume_offset ||
                last < first || last == UINT64_MAX || last + 1 != total ||
                total > kDownloadMaxPackage || last - first + 1 != body)
                return kProtocol;
            result->total_length = total;
            return kDownloadProgress;
        }
        case 404:
            return kDownloadNotFound;
        case 412:
            // The request carries If-Match, so 412 says the server's package does not have the
            // wanted digest.
            return body == 0 ? kDownloadDigest : kProtocol;
        case 416: {
            constexpr std::string_view kUnsatisfied = "bytes */";
            std::uint64_t total = 0;
            if (body != 0 || !have_range || !content_range.starts_with(kUnsatisfied) ||
                !parseUnsigned(content_range.substr(kUnsatisfied.size()), total) ||
                resume_offset == 0 || resume_offset < total || total < 1 ||
                total > kDownloadMaxPackage)
                return kProtocol;
            result->total_length = total;
            return kRange;
        }
        default:
            return kProtocol;
    }
}

// Needs an idle client: a finished or failed download also answers kDownloadBusy until it is
// stopped. Once the arguments pass, each failure resets the client, so another start can follow
// directly.
extern "C" std::int32_t networkContentClientStart(const char* address, std::uint16_t port,
                                                  const char* identity_hex, const char* digest_hex,
                                                  std::uint64_t resume_offset) {
    if (g_client.state != kStateIdle) return kDownloadBusy;
    if (address == nullptr || identity_hex == nullptr || digest_hex == nullptr)
        return kDownloadInvalid;
    // Looks at no more than 256 characters; a result of 256 means that no terminator was found
    // within the limit.
    const std::size_t address_length = ::strnlen(address, kDownloadMaxAddress + 1);
    if (address_length == 0 || address_length > kDownloadMaxAddress || port == 0 ||
        resume_offset > kMaxResume ||
        !text::is_hash_hex(std::string_view(identity_hex, ::strnlen(identity_hex, 65))) ||
        !text::is_hash_hex(std::string_view(digest_hex, ::strnlen(digest_hex, 65))))
        return kDownloadInvalid;
    // The address is written into the Host line, where a blank or line break would damage the
    // request.
    for (std::size_t i = 0; i < address_length; ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        if (c <= 0x20 || c == 0x7f) return kDownloadInvalid;
    }

    reset_client();
    std::memcpy(g_client.address, address, address_length + 1);
    std::memcpy(g_client.identity, identity_hex, 65);
    std::memcpy(g_client.digest, digest_hex, 65);
    g_client.port = port;
    g_client.resume_offset = resume_offset;

    // An IPv6 literal goes into the Host line in brackets.
    const bool bracket = std::strchr(address, ':') != nullptr;
    // Filled for a resume only. Offset 1000 gives "Range: bytes=1000-", which asks for everything
    // from byte 1000 to the end.
    char range[64] = "";
    if (resume_offset != 0)
        std::snprintf(range, sizeof range, "Range: bytes=%llu-\r\n",
                      static_cast<unsigned long long>(resume_offset));
    // Accept-Encoding: identity keeps body offsets equal to package offsets, and If-Match has the
    // server answer 412 when its digest differs.
    const int written =
        std::snprintf(g_client.request, sizeof g_client.request,
                      "GET /maps/%s.oxmap HTTP/1.1\r\n"
                      "Host: %s%s%s:%u\r\n"
                      "Accept: application/octet-stream\r\n"
                      "Accept-Encoding: identity\r\n"
                      "If-Match: \"%s\"\r\n"
                      "%s"
                      "Connection: close\r\n"
                      "\r\n",
                      g_client.identity, bracket ? "[" : "", g_client.address, bracket ? "]" : "",
                      static_cast<unsigned>(port), g_client.digest, range);
    // snprintf returns the length it needed, so a value at or above the capacity means the request
    // was cut short.
    if (written <= 0 || static_cast<std::size_t>(written) >= sizeof g_client.request) {
        reset_client();
        return kDownloadInvalid;
    }
    g_client.request_length = static_cast<std::size_t>(written);

    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(g_client.address, service, &hints, &found) != 0 || found == nullptr) {
        reset_client();
        return kDownloadResolve;
    }
    // Takes the first address whose connection stands or is under way. An immediate error moves on
    // to the next one; a pending connection that fails later fails the download in pumpConnect.
    for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                at->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
            g_client.socket = fd;
            g_client.state = kStateSending;
        } else if (errno == EINPROGRESS || errno == EINTR) {
            // After EINPROGRESS or EINTR the connection goes on in the background, so the socket
            // is kept and pumpConnect finds out how it ended.
            g_client.socket = fd;
            g_client.state = kStateConnecting;
        } else {
            ::close(fd);
            continue;
        }
        ::freeaddrinfo(found);
        return kDownloadProgress;
    }
    ::freeaddrinfo(found);
    reset_client();
    return kDownloadSocket;
}

extern "C" void networkContentClientStop() {
    reset_client();
}

// Falls through the states in order, so one call can finish connecting, send the request, read the
// header and deliver body bytes. The budget limits the bytes moved by these steps together.
extern "C" std::int32_t networkContentClientPump(RawContentDownloadExchangeV1* exchange,
                                                 std::uint64_t budget) {
    if (budget > kDownloadMaxBudget) budget = kDownloadMaxBudget;
    // This return and the next leave the exchange untouched.
    if (g_client.state == kStateIdle) return kNotStarted;
    if (exchange == nullptr || exchange->payload == nullptr || exchange->capacity == 0 ||
        budget == 0)
        return kDownloadInvalid;
    // Filled before any further return, so idle, failed and finished pumps report the same fields.
    // The offset is where the next delivered byte belongs: resumed at 1000 with 500 delivered, it
    // is 1500.
    exchange->delivered = 0;
    exchange->offset = g_client.resume_offset + g_client.body_delivered;
    exchange->total = g_client.total_length;
    exchange->complete = 0;
    exchange->status = static_cast<std::uint32_t>(g_client.status);
    if (g_client.state == kStateFailed) return g_client.failure;
    if (g_client.state == kStateComplete) {
        exchange->complete = 1;
        return kComplete;
    }

    bool progress = false;
    // An earlier step may have moved something in this pump, in which case a later step that has
    // to wait must not report idle.
    auto nothing_more = [&] { return progress ? kDownloadProgress : kIdle; };

    if (g_client.state == kStateConnecting) {
        const std::int32_t connected = pumpConnect();
        if (connected == kIdle) return kIdle;
        if (connected != kDownloadProgress) return download_failure(kDownloadSocket);
        g_client.state = kStateSending;
        progress = true;
    }

    if (g_client.state == kStateSending) {
        std::size_t want = g_client.request_length - g_client.request_sent;
        if (want > budget) want = static_cast<std::size_t>(budget);
        // MSG_NOSIGNAL turns a write to a closed connection into an error code instead of a
        // SIGPIPE that could end the process.
        const ssize_t sent =
            ::send(g_client.socket, g_client.request + g_client.request_sent, want, MSG_NOSIGNAL);
        if (sent < 0 && download_would_block(errno)) return nothing_more();
        if (sent < 0) return download_failure(kDownloadSocket);
        if (sent == 0) return nothing_more();
        g_client.request_sent += static_cast<std::size_t>(sent);
        budget -= static_cast<std::uint64_t>(sent);
        progress = true;
        if (g_client.request_sent < g_client.request_length) return kDownloadProgress;
        g_client.state = kStateHeader;
        if (budget == 0) return kDownloadProgress;
    }

    if (g_client.state == kStateHeader) {
        // Also keeps the length passed to recv above zero; a zero-length receive returns 0, which
        // below means that the peer closed.
        if (g_client.header_received >= kContentResponseHeaderMax)
            return download_failure(kProtocol);
        // Asks for as much as fits, not just the header, so the first body bytes may land in the
        // same buffer.
        std::size_t want = kContentResponseHeaderMax - g_client.header_received;
        if (want > budget) want = static_cast<std::size_t>(budget);
        const ssize_t got =
            ::recv(g_client.socket, g_client.header + g_client.header_received, want, 0);
        if (got < 0 && download_would_block(errno)) return nothing_more();
        if (got < 0) return download_failure(kDownloadSocket);
        if (got == 0) return download_failure(kProtocol);
        g_client.header_received += static_cast<std::size_t>(got);
        g_client.header[g_client.header_received] = '\0';
        budget -= static_cast<std::uint64_t>(got);
        progress = true;

        ContentResponseHeader parsed{};
        const std::int32_t verdict =
            networkContentParseResponseHeader(g_client.header, g_client.header_received,
                                              g_client.digest, g_client.resume_offset, &parsed);
        if (verdict == kIdle) {
            // A full buffer without the empty line can no longer become a valid header.
            if (g_client.header_received >= kContentResponseHeaderMax)
                return download_failure(kProtocol);
            return kDownloadProgress;
        }
        if (verdict != kDownloadProgress) {
            // Copied before failing so that this pump and its repeats can report, say, status 416
            // and the package's total.
            g_client.status = parsed.status;
            g_client.body_length = parsed.body_length;
            g_client.total_length = parsed.total_length;
            exchange->status = static_cast<std::uint32_t>(parsed.status);
            exchange->total = parsed.total_length;
            return download_failure(verdict);
        }
        g_client.status = parsed.status;
        g_client.body_length = parsed.body_length;
        g_client.total_length = parsed.total_length;
        // With 600 bytes received and a header of 210, early_offset is 210 and early_length 390.
        g_client.early_offset = static_cast<std::size_t>(parsed.header_length);
        g_client.early_length = g_client.header_received - g_client.early_offset;
        // More bytes than the announced body means that the length or the answer is wrong.
        if (g_client.early_length > g_client.body_length) return download_failure(kProtocol);
        g_client.state = kStateBody;
        // Counting the early bytes now makes the later receives ask for just the rest.
        g_client.body_received = g_client.early_length;
        exchange->status = static_cast<std::uint32_t>(g_client.status);
        exchange->total = g_client.total_length;
        if (budget == 0) return kDownloadProgress;
    }

    // Receiving the body: one chunk per pump.
    std::uint64_t chunk = exchange->capacity < kMaxChunk ? exchange->capacity : kMaxChunk;
    if (chunk > budget) chunk = budget;
    if (chunk == 0) return nothing_more();
    exchange->offset = g_client.resume_offset + g_client.body_delivered;
    exchange->total = g_client.total_length;
    // The early bytes come first in the body, so they are used up before the socket is read again.
    // A pump takes from one of the two sources, not both.
    if (g_client.early_length > 0) {
        const std::size_t count =
            g_client.early_length < chunk ? g_client.early_length : static_cast<std::size_t>(chunk);
        std::memcpy(exchange->payload, g_client.header + g_client.early_offset, count);
        g_client.early_offset += count;
        g_client.early_length -= count;
        g_client.body_delivered += count;
        exchange->delivered = count;
    } else if (g_client.body_received < g_client.body_length) {
        // Limited to the rest of the body, so nothing behind it is read.
        std::uint64_t want = g_client.body_length - g_client.body_received;
        if (want > chunk) want = chunk;
        const ssize_t got =
            ::recv(g_client.socket, exchange->payload, static_cast<std::size_t>(want), 0);
        if (got < 0 && download_would_block(errno)) return nothing_more();
        if (got < 0) return download_failure(kDownloadSocket);
        // The peer closed before the announced length was reached.
        if (got == 0) return download_failure(kProtocol);
        g_client.body_received += static_cast<std::uint64_t>(got);
        g_client.body_delivered += static_cast<std::uint64_t>(got);
        exchange->delivered = static_cast<std::uint64_t>(got);
    }
    // The last chunk and the completion are reported by the same pump, so the caller must take the
    // delivered bytes on kComplete as well.
    if (g_client.body_delivered == g_client.body_length) {
        ::close(g_client.socket);
        g_client.socket = -1;
        g_client.state = kStateComplete;
        exchange->complete = 1;
        return kComplete;
    }
    return kDownloadProgress;
}

// Takes an address with an explicit length and 32-byte raw hashes, and turns them into the
// terminated texts that networkContentClientStart expects.
extern "C" std::int32_t dravProductApplicationHostStartContentDownloadV1(
    void* context, const char* server_address, std::uint32_t address_length, std::uint16_t port,
    const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t resume_offset) {
    if (context == nullptr || identity == nullptr || digest == nullptr || port == 0 ||
        resume_offset > kMaxResume || server_address == nullptr || address_length == 0 ||
        address_length > kDownloadMaxAddress)
        return kDownloadInvalid;
    char address[kDownloadMaxAddress + 1];
    for (std::uint32_t i = 0; i < address_length; ++i) {
        const auto c = static_cast<unsigned char>(server_address[i]);
        // Allows visible ASCII without the space, which is narrower than the check in the client.
        // It also refuses a zero byte, which would shorten the copied address.
        if (c < 33 || c > 126) return kDownloadInvalid;
        address[i] = server_address[i];
    }
    address[address_length] = '\0';
    char identity_hex[65];
    char digest_hex[65];
    text::write_hex(identity, 32, identity_hex);
    text::write_hex(digest, 32, digest_hex);
    return networkContentClientStart(address, port, identity_hex, digest_hex, resume_offset);
}

extern "C" void dravProductApplicationHostStopContentDownloadV1(void* context) {
    if (context != nullptr) networkContentClientStop();
}

extern "C" std::int32_t dravProductApplicationHostPumpContentDownloadV1(
    void* context, RawContentDownloadExchangeV1* exchange, std::uint64_t budget) {
    if (exchange == nullptr) return kDownloadInvalid;
    // The pump works on a copy, so a pump that returns before filling in the report, as with
    // kNotStarted, gives the caller zeros instead of stale values.
    RawContentDownloadExchangeV1 own{};
    own.payload = exchange->payload;
    own.capacity = exchange->capacity;
    if (context == nullptr || own.payload == nullptr || own.capacity < 1 ||
        own.capacity > kMaxChunk || budget < 1 || budget > kDownloadMaxBudget) {
        // A refused pump reports nothing.
        *exchange = own;
        return kDownloadInvalid;
    }
    const std::int32_t code = networkContentClientPump(&own, budget);
    exchange->delivered = own.delivered;
    exchange->offset = own.offset;
    exchange->total = own.total;
    exchange->complete = own.complete != 0 ? 1 : 0;
    exchange->status = own.status;
    return code;
}
