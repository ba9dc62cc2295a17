// The map-package server. The package is read and verified once at start and served from memory.
// Nothing blocks: accept, receive and send are non-blocking, each connection gets at most one
// operation per pump, and the budget goes round the connections from a starting slot that moves
// on every pump. Client errors never reach the product; they become answers to that client.

#include "drav_native/content/content_server.h"

#include "../common/posix_file.h"
#include "content_text.h"
#include "drav_native/content/host_sha256.h"
#include "http_request.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace drav_native::content_http {

namespace {

namespace text = content_text;

bool fits_u64(std::string_view digits, std::uint64_t& value) {
    return text::parse_decimal(digits, value);
}

}  // namespace

// Depends on its arguments alone and touches no connection. Faults are ranked: a malformed request
// is 400, then come the wrong method 405, the wrong target 404, a different tag 412 and an
// unusable range 416. The request must include its empty line.
RequestVerdict judge_request(std::string_view request, std::string_view identity_hex,
                             std::string_view digest_hex, std::uint64_t package_length) noexcept {
    constexpr RequestVerdict kBadRequest{400, 0};
    const std::size_t line_end = request.find("\r\n");
    if (line_end == std::string_view::npos) return kBadRequest;

    // Request line: METHOD SP TARGET SP VERSION, each field within its length.
    const std::string_view line = request.substr(0, line_end);
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces are allowed; a doubled or trailing one makes the line malformed.
    if (first == std::string_view::npos || second == std::string_view::npos ||
        line.find(' ', second + 1) != std::string_view::npos)
        return kBadRequest;
    const std::string_view method = line.substr(0, first);
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    if (method.empty() || method.size() > 7 || target.empty() || target.size() > 127 ||
        version.empty() || version.size() > 15)
        return kBadRequest;

    int hosts = 0;
    bool have_match = false;
    bool have_range = false;
    bool have_length = false;
    std::string_view match;
    std::string_view range;
    // Runs until the empty line. Text that ends without one is malformed, as is a folded line or
    // one without a colon.
    std::string_view lines = request.substr(line_end + 2);
    for (;;) {
        const std::size_t end = lines.find("\r\n");
        if (end == std::string_view::npos) return kBadRequest;
        const std::string_view field = lines.substr(0, end);
        lines.remove_prefix(end + 2);
        if (field.empty()) break;  // the empty line ends the header
        if (field.front() == ' ' || field.front() == '\t') return kBadRequest;
        const std::size_t colon = field.find(':');
        if (colon == std::string_view::npos) return kBadRequest;
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = text::trim_blanks(field.substr(colon + 1));
        if (text::equals_ignoring_case(name, "Host")) {
            // Counts as it checks: a second Host line fails here, a missing one after the loop.
            if (++hosts > 1 || value.empty()) return kBadRequest;
        } else if (text::equals_ignoring_case(name, "If-Match")) {
            if (have_match) return kBadRequest;
            have_match = true;
            match = value;
        } else if (text::equals_ignoring_case(name, "Range")) {
            if (have_range) return kBadRequest;
            have_range = true;
            range = value;
        } else if (text::equals_ignoring_case(name, "Content-Length")) {
            std::uint64_t length = 0;
            // The server reads no request body, so a length other than 0 is refused.
            if (have_length || !fits_u64(value, length) || length != 0) return kBadRequest;
            have_length = true;
        } else if (text::equals_ignoring_case(name, "Transfer-Encoding")) {
            return kBadRequest;
        }
    }
    // Judged after the whole header, so a malformed line gives 400 even when the method or target
    // is wrong too.
    if (hosts != 1 || version != "HTTP/1.1") return kBadRequest;
    if (method != "GET") return {405, 0};
    // A 64-digit identity makes the target 6 + 64 + 6 = 76 characters. The exact length comes
    // first, which keeps substr in range and refuses additions such as a query.
    if (target.size() != 6 + identity_hex.size() + 6 || !target.starts_with("/maps/") ||
        target.substr(6, identity_hex.size()) != identity_hex || !target.ends_with(".oxmap"))
        return {404, 0};
    // Without If-Match any caller gets the package. With it, just the one quoted digest passes; a
    // list of tags or a star gives 412.
    if (have_match && (match.size() != digest_hex.size() + 2 || match.front() != '"' ||
                       match.back() != '"' || match.substr(1, digest_hex.size()) != digest_hex))
        return {412, 0};
    if (!have_range) return {200, 0};

    constexpr RequestVerdict kUnsatisfiable{416, 0};
    // The one accepted form is "bytes=N-". Closed ranges such as "bytes=0-99" and suffixes such as
    // "bytes=-500" are answered with 416.
    if (!range.starts_with("bytes=")) return kUnsatisfiable;
    const std::string_view spec = range.substr(6);
    const std::size_t hyphen = spec.find('-');
    // The first hyphen must also be the last character. In "-500" it is at 0 while the size is 4,
    // so the range is refused.
    if (hyphen == std::string_view::npos || hyphen + 1 != spec.size()) return kUnsatisfiable;
    const std::string_view digits = spec.substr(0, hyphen);
    std::uint64_t start = 0;
    // In a package of 5000 bytes, 4999 still yields the last byte and 5000 is refused. "bytes=0-"
    // is accepted and gives 206 from the first byte.
    if (digits.empty() || digits.size() > 31 || !fits_u64(digits, start) || start >= package_length)
        return kUnsatisfiable;
    return {206, start};
}

// Writes a header without any body. For 206 the start must lie below the package length, which
// judge_request ensures, or the subtraction would wrap. Start 1000 of 5000 gives Content-Length
// 4000 and "bytes 1000-4999/5000", the form the download client checks.
std::size_t format_response(int status, std::uint64_t range_start, std::string_view digest_hex,
                            std::uint64_t package_length,
                            char (&out)[kResponseHeaderCapacity]) noexcept {
    // The digest is a view that need not end in a terminator, so it is printed with an explicit
    // length, which printf takes as an int.
    const int digest_length = static_cast<int>(digest_hex.size());
    const auto length = static_cast<unsigned long long>(package_length);
    int written = 0;
    switch (status) {
        case 200:
            written = std::snprintf(out, sizeof out,
                                    "HTTP/1.1 200 OK\r\n"
                                    "Content-Length: %llu\r\n"
                                    "Content-Type: application/octet-stream\r\n"
                                    "Accept-Ranges: bytes\r\n"
                                    "ETag: \"%.*s\"\r\n"
                                    "Connection: close\r\n\r\n",
                                    length, digest_length, digest_hex.data());
            break;
        case 206:
            written =
                std::snprintf(out, sizeof out,
                              "HTTP/1.1 206 Partial Content\r\n"
                              "Content-Length: %llu\r\n"
                              "Content-Range: bytes %llu-%llu/%llu\r\n"
                              "Content-Type: application/octet-stream\r\n"
                              "Accept-Ranges: bytes\r\n"
                              "ETag: \"%.*s\"\r\n"
                              "Connection: close\r\n\r\n",
                              length - range_start, static_cast<unsigned long long>(range_start),
                              length - 1, length, digest_length, digest_hex.data());
            break;
        case 416:
            // The Content-Range names the package's size, from which a client that asked past the
            // end learns the real total.
            written =
                std::snprintf(out, sizeof out,
                              "HTTP/1.1 416 %s\r\n"
                              "Content-Length: 0\r\n"
                              "Content-Range: bytes */%llu\r\n"
                              "ETag: \"%.*s\"\r\n"
                              "Connection: close\r\n\r\n",
                              "Range Not Satisfiable", length, digest_length, digest_hex.data());
            break;
        default: {
            const char* reason = "Bad Request";
            switch (status) {
                case 404:
                    reason = "Not Found";
                    break;
                case 405:
                    reason = "Method Not Allowed";
                    break;
                case 412:
                    reason = "Precondition Failed";
                    break;
                case 431:
                    reason = "Request Header Fields Too Large";
                    break;
                default:
                    // A status without its own text is sent as 400, so number and reason agree.
                    status = 400;
                    break;
            }
            written = std::snprintf(out, sizeof out,
                                    "HTTP/1.1 %d %s\r\n"
                                    "Content-Length: 0\r\n"
                                    "ETag: \"%.*s\"\r\n"
                                    "Connection: close\r\n\r\n",
                                    status, reason, digest_length, digest_hex.data());
            break;
        }
    }
    // Whoever lengthens a header must keep it within kResponseHeaderCapacity: the returned length
    // is later used to send from this buffer.
    assert(written > 0 && static_cast<std::size_t>(written) < sizeof out &&
           "every response header fits its buffer");
    return static_cast<std::size_t>(written);
}

}  // namespace drav_native::content_http

namespace {

using namespace drav_native::content_http;
namespace posix_file = drav_native::posix_file;

constexpr std::int32_t kServerProgress = 0;
constexpr std::int32_t kNothing = 1;
constexpr std::int32_t kServerNotRunning = -1;
constexpr std::int32_t kServerInvalid = -2;
constexpr std::int32_t kServerResolve = -3;
constexpr std::int32_t kServerSocket = -4;
constexpr std::int32_t kNoPort = -5;
constexpr std::int32_t kServerMissing = -6;
constexpr std::int32_t kServerDigest = -7;
constexpr std::int32_t kServerTooLarge = -9;
constexpr std::int32_t kRunning = -10;

constexpr std::uint64_t kServerMaxPackage = 16 * 1024 * 1024;
constexpr std::uint64_t kServerMaxBudget = 256 * 1024;
constexpr std::uint64_t kMaxBodySend = 65536;
// The test is "more than", so a silent connection is dropped once 10000 milliseconds have passed.
constexpr std::uint64_t kIdleMilliseconds = 9999;
constexpr int kServerSlots = 4;
constexpr int kBacklog = 4;

// Free must stay 0, as the slots start out zero-filled.
enum ServerSlotState : int { kServerSlotFree = 0, kServerSlotReading = 1, kServerSlotSending = 2 };

// One client's exchange: a request is read, then the response header and the body are sent, and
// the slot is freed. A connection serves one request.
struct Connection {
    int socket;
    int state;
    // The extra byte takes the terminator after a receive that fills the buffer.
    char request[kRequestMax + 1];
    std::size_t received;
    char response[kResponseHeaderCapacity];
    std::size_t response_length;
    std::size_t response_sent;
    // The body is the part from body_next up to, but not including, body_end; equal values mean
    // that no body is left.
    std::uint64_t body_next;  // offsets into the package
    std::uint64_t body_end;
    std::uint64_t last_activity;  // milliseconds of the monotonic clock
};

// Set as the last step of a successful start. Until then the pump and the port query act as if no
// server existed.
int g_hostInitialized = 0;
int g_listener = -1;
std::uint16_t g_boundPort = 0;
// Body sends read straight from this memory, so it must stay in place while a slot is sending.
std::unique_ptr<std::uint8_t[]> g_packageBytes;
std::uint64_t g_packageLength = 0;
char g_artifactHash[65] = {};
// The expected digest. It is filled in before the file is read, checked against the file's bytes,
// and later sent as the ETag.
char g_packageSha256[65] = {};
Connection g_connections[kServerSlots] = {};
int g_nextConnection = 0;

// Zero means that the clock could not be read, and the pump then skips its idle check. 12 seconds
// and 345678901 nanoseconds give 12345.
std::uint64_t tick_milliseconds() {
    struct timespec now {};
    if (::clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

// The request and response texts stay in the slot; with their lengths at 0 they are no longer
// used.
void free_slot(Connection& slot) {
    // A free slot's socket field means nothing (the zeroed slots at load say 0).
    if (slot.state != kServerSlotFree && slot.socket >= 0) ::close(slot.socket);
    slot.socket = -1;
    slot.state = kServerSlotFree;
    slot.received = 0;
    slot.response_length = 0;
    slot.response_sent = 0;
    slot.body_next = 0;
    slot.body_end = 0;
    slot.last_activity = 0;
}

// Prepares the whole answer and sends nothing. The pump sends it on later turns, header first.
// Statuses other than 200 and 206 leave the body range empty, so they end with the header.
void answer(Connection& slot, int status, std::uint64_t range_start) {
    slot.response_length =
        format_response(status, range_start, g_packageSha256, g_packageLength, slot.response);
    slot.response_sent = 0;
    slot.body_next = 0;
    slot.body_end = 0;
    if (status == 200) slot.body_end = g_packageLength;
    if (status == 206) {
        slot.body_next = range_start;
        slot.body_end = g_packageLength;
    }
    slot.state = kServerSlotSending;
}

// Prepares the answer of a slot whose request holds its empty line.
void parseRequest(Connection& slot) {
    // Bytes behind the empty line are ignored, since the connection closes after one answer. The
    // caller must have found that line: without it find returns npos, and npos + 4 wraps to 3.
    const std::string_view received(slot.request, slot.received);
    const std::string_view request = received.substr(0, received.find("\r\n\r\n") + 4);
    const RequestVerdict verdict =
        judge_request(request, g_artifactHash, g_packageSha256, g_packageLength);
    answer(slot, verdict.status, verdict.range_start);
}

bool server_would_block(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// Reads the whole package file without following a link; 0 or a start failure code.
std::int32_t read_package(const char* path) {
    // O_NONBLOCK keeps the open from waiting on something like a named pipe, which the check for a
    // regular file then refuses. O_NOFOLLOW concerns the last part of the path.
    posix_file::Descriptor file(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) {
        // ELOOP is the link itself: a package is never served through one.
        return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? kServerMissing
                                                                     : kServerSocket;
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, so the answer concerns the file that is read
    // below.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return kServerMissing;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Comes before the allocation, so an oversized file costs no memory.
    if (size > kServerMaxPackage) return kServerTooLarge;
    // An allocation failure becomes a result code here; an exception would have to cross the C
    // interface.
    std::unique_ptr<std::uint8_t[]> bytes(new (std::nothrow) std::uint8_t[size]);
    if (bytes == nullptr) return kServerSocket;
    // The file must end where fstat said: one that grew is not the package that was checked.
    const bool whole =
        posix_file::read_full(file.get(), bytes.get(), size) == static_cast<std::int64_t>(size) &&
        posix_file::at_end(file.get());
    file.reset();
    if (!whole) return kServerSocket;

    char actual[65];
    // Hashes the bytes in memory, the same ones that will be served. Changes to the file
    // afterwards have no effect on them.
    networkSha256Hex(bytes.get(), size, actual);
    if (std::memcmp(actual, g_packageSha256, 65) != 0) return kServerDigest;
    // The globals are set last, so a failed read leaves no package behind.
    g_packageBytes = std::move(bytes);
    g_packageLength = size;
    return kServerProgress;
}

// Zero stands for an address family other than IPv4 and IPv6; listen_on treats it as a failure.
std::uint16_t port_of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// Needs g_listener to be -1 on entry, which the stop inside networkContentHostStart provides. A
// failure after the socket is bound leaves the listener open for the caller to close through
// networkContentHostStop.
std::int32_t listen_on(const char* bind_address, std::uint16_t port) {
    char service[8];
    std::snprintf(service, sizeof service, "%u", static_cast<unsigned>(port));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_PASSIVE;
    // Without an address the server listens on all IPv4 interfaces. With one, the address decides
    // the family.
    const bool wildcard = bind_address == nullptr || bind_address[0] == '\0';
    hints.ai_family = wildcard ? AF_INET : AF_UNSPEC;
    addrinfo* found = nullptr;
    if (::getaddrinfo(wildcard ? nullptr : bind_address, service, &hints, &found) != 0 ||
        found == nullptr)
        return kServerResolve;
    for (const addrinfo* at = found; at != nullptr && g_listener < 0; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                at->ai_protocol);
        if (fd < 0) continue;
        // Lets a restarted server bind its port again while old connections on it are still
        // winding down.
        const int on = 1;
        (void)::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
            ::close(fd);
            continue;
        }
        g_listener = fd;
    }
    ::freeaddrinfo(found);
    if (g_listener < 0) return kServerSocket;
    // Port 0 lets the system choose, so the port is read back from the socket and not copied from
    // the argument.
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(g_listener, reinterpret_cast<sockaddr*>(&bound), &length) != 0)
        return kServerSocket;
    g_boundPort = port_of(bound);
    return g_boundPort == 0 ? kServerSocket : kServerProgress;
}

}  // namespace

// Also works on a half-started server, which is how networkContentHostStart cleans up after a
// failure. Clients in the middle of a transfer are cut off.
extern "C" void networkContentHostStop() {
    for (Connection& slot : g_connections)
        free_slot(slot);
    if (g_listener >= 0) ::close(g_listener);
    g_listener = -1;
    g_packageBytes.reset();
    g_packageLength = 0;
    std::memset(g_artifactHash, 0, sizeof g_artifactHash);
    std::memset(g_packageSha256, 0, sizeof g_packageSha256);
    g_boundPort = 0;
    g_nextConnection = 0;
    g_hostInitialized = 0;
}

// Tells the caller which port was really bound, which matters when the start was given port 0; 0
// means not running.
extern "C" std::uint16_t networkContentHostPort() {
    return g_hostInitialized != 0 ? g_boundPort : 0;
}

// Checks its arguments, loads and verifies the package, and only then opens the listener, so no
// client can connect to a server without a valid package. A failed load or listen is undone
// completely. A running server must be stopped before a new start.
extern "C" std::int32_t networkContentHostStart(const char* bind_address, std::uint16_t port,
                                                const char* identity_hex, const char* digest_hex,
                                                const char* path) {
    if (g_hostInitialized != 0) return kRunning;
    if (identity_hex == nullptr || digest_hex == nullptr || path == nullptr || path[0] == '\0' ||
        !drav_native::content_text::is_hash_hex(
            std::string_view(identity_hex, ::strnlen(identity_hex, 65))) ||
        !drav_native::content_text::is_hash_hex(
            std::string_view(digest_hex, ::strnlen(digest_hex, 65))))
        return kServerInvalid;
    // The file must be the store's published name for the identity.
    const std::string_view whole(path);
    // Both slash kinds end a directory part; a path without one is taken as the bare file name.
    const std::size_t cut = whole.find_last_of("/\\");
    const std::string_view leaf = cut == std::string_view::npos ? whole : whole.substr(cut + 1);
    // 70 is the 64 digits of the identity plus ".oxmap". The length is checked first, so the two
    // substr calls stay in range.
    if (leaf.size() != 70 || leaf.substr(0, 64) != std::string_view(identity_hex, 64) ||
        leaf.substr(64) != ".oxmap")
        return kServerInvalid;

    // Clears what is left over and puts the listener at -1. The hashes must be copied after it, as
    // it wipes them, and before read_package, which compares against the digest.
    networkContentHostStop();
    std::memcpy(g_artifactHash, identity_hex, 65);
    std::memcpy(g_packageSha256, digest_hex, 65);
    if (const std::int32_t status = read_package(path); status != kServerProgress) {
        networkContentHostStop();
        return status;
    }
    if (const std::int32_t status = listen_on(bind_address, port); status != kServerProgress) {
        networkContentHostStop();
        return status;
    }
    g_hostInitialized = 1;
    g_nextConnection = 0;
    for (Connection& slot : g_connections)
        free_slot(slot);
    return kServerProgress;
}

// Accepts new clients, drops silent ones, then gives each slot at most one receive or send.
// Accepting costs no budget; the bytes received and sent do.
extern "C" std::int32_t networkContentHostPump(std::uint64_t budget) {
    if (g_hostInitialized == 0) return kServerNotRunning;
    if (budget == 0) return kServerInvalid;
    bool progress = false;
    bool failed = false;

    for (int accepted = 0; accepted < kServerSlots; ++accepted) {
        Connection* open_slot = nullptr;
        for (Connection& slot : g_connections)
            if (slot.state == kServerSlotFree) {
                open_slot = &slot;
                break;
            }
        // With all slots taken, further clients wait in the listener's queue until one is freed.
        if (open_slot == nullptr) break;
        const int fd = ::accept4(g_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (server_would_block(errno)) break;
            return kServerSocket;
        }
        // The slot is already free, so this closes nothing and just clears its counters.
        free_slot(*open_slot);
        open_slot->socket = fd;
        open_slot->state = kServerSlotReading;
        open_slot->last_activity = tick_milliseconds();
        progress = true;
    }

    if (budget > kServerMaxBudget) budget = kServerMaxBudget;

    const std::uint64_t now = tick_milliseconds();
    // Activity is renewed by each successful receive or send, so a slow transfer that still moves
    // is kept. Last active at 20000, a slot survives at 29999 and is freed at 30000.
    if (now != 0) {
        for (Connection& slot : g_connections)
            if (slot.state != kServerSlotFree && slot.last_activity != 0 &&
                now - slot.last_activity > kIdleMilliseconds) {
                free_slot(slot);
                progress = true;
            }
    }

    for (int turn = 0; turn < kServerSlots && budget > 0; ++turn) {
        // Starting at slot 3 the order is 3, 0, 1, 2. Slots visited early may use up the budget,
        // which is why the start moves.
        Connection& slot = g_connections[(g_nextConnection + turn) % kServerSlots];
        if (slot.state == kServerSlotReading) {
            if (slot.received >= kRequestMax) {
                answer(slot, 431, 0);
                progress = true;
                continue;
            }
            std::size_t want = kRequestMax - slot.received;
            // One client can take no more than the budget left by the slots before it.
            if (want > budget) want = static_cast<std::size_t>(budget);
            const ssize_t got = ::recv(slot.socket, slot.request + slot.received, want, 0);
            if (got < 0 && server_would_block(errno)) continue;
            if (got < 0) {
                free_slot(slot);
                // Remembered and not returned at once, so the remaining slots still get their turn
                // in this pump.
                failed = true;
                continue;
            }
            // The client closed before its request was complete, so there is nothing to answer.
            if (got == 0) {
                free_slot(slot);
                progress = true;
                continue;
            }
            slot.last_activity = tick_milliseconds();
            slot.received += static_cast<std::size_t>(got);
            slot.request[slot.received] = '\0';
            budget -= static_cast<std::uint64_t>(got);
            // Searches everything received so far, because the empty line may be split between two
            // receives. The answer prepared here is first sent on a later pump, as each slot is
            // visited once.
            if (std::string_view(slot.request, slot.received).find("\r\n\r\n") !=
                std::string_view::npos)
                parseRequest(slot);
            else if (slot.received >= kRequestMax)
                answer(slot, 431, 0);
            progress = true;
        } else if (slot.state == kServerSlotSending) {
            // Header and body go out in separate sends, so the first body bytes follow on a later
            // pump than the last header bytes.
            const bool header_left = slot.response_sent < slot.response_length;
            if (!header_left && slot.body_next >= slot.body_end) {
                free_slot(slot);
                progress = true;
                continue;
            }
            const char* from = nullptr;
            std::uint64_t want = 0;
            if (header_left) {
                from = slot.response + slot.response_sent;
                want = slot.response_length - slot.response_sent;
            } else {
                from = reinterpret_cast<const char*>(g_packageBytes.get() + slot.body_next);
                want = slot.body_end - slot.body_next;
                // Limits how much one slot can send in a turn, in addition to the budget.
                if (want > kMaxBodySend) want = kMaxBodySend;
            }
            if (want > budget) want = budget;
            const ssize_t sent =
                ::send(slot.socket, from, static_cast<std::size_t>(want), MSG_NOSIGNAL);
            // The activity time is not renewed here, so a client that stops taking data is dropped
            // by the idle check.
            if (sent < 0 && server_would_block(errno)) continue;
            if (sent < 0) {
                free_slot(slot);
                failed = true;
                continue;
            }
            if (sent == 0) continue;
            if (header_left)
                slot.response_sent += static_cast<std::size_t>(sent);
            else
                slot.body_next += static_cast<std::uint64_t>(sent);
            slot.last_activity = tick_milliseconds();
            budget -= static_cast<std::uint64_t>(sent);
            // Freed as soon as the last byte is handed to the system, as "Connection: close"
            // announced. An answer without a body has body_next and body_end at 0 and ends with
            // its header.
            if (slot.response_sent >= slot.response_length && slot.body_next >= slot.body_end)
                free_slot(slot);
            progress = true;
        }
    }
    // Moves on by one even when nothing happened, so no slot keeps the first turn.
    g_nextConnection = (g_nextConnection + 1) % kServerSlots;
    if (failed) return kServerSocket;
    return progress ? kServerProgress : kNothing;
}

// Turns the length-delimited address and path and the 32-byte hashes into terminated texts for
// networkContentHostStart. The port is cleared first, so a failure leaves 0 there.
extern "C" std::int32_t dravProductApplicationHostStartContentServerV1(
    void* context, const char* bind_address, std::uint32_t address_length, std::uint16_t port,
    const std::uint8_t* identity, const std::uint8_t* digest, const char* path,
    std::uint32_t path_length, std::uint16_t* port_out) {
    if (port_out != nullptr) *port_out = 0;
    if (context == nullptr || identity == nullptr || digest == nullptr || port_out == nullptr ||
        bind_address == nullptr || address_length < 1 || address_length > 255 || path == nullptr ||
        path_length < 1 || path_length > 4096)
        return kServerInvalid;
    char address[256];
    for (std::uint32_t i = 0; i < address_length; ++i) {
        const auto c = static_cast<unsigned char>(bind_address[i]);
        // Visible ASCII without the space, the same range as on the download side.
        if (c < 33 || c > 126) return kServerInvalid;
        address[i] = bind_address[i];
    }
    address[address_length] = '\0';
    // A zero byte inside the path would make the file functions see a shorter path than the caller
    // gave.
    if (std::memchr(path, '\0', path_length) != nullptr) return kServerInvalid;
    char file[4097];
    std::memcpy(file, path, path_length);
    file[path_length] = '\0';
    char identity_hex[65];
    char digest_hex[65];
    drav_native::content_text::write_hex(identity, 32, identity_hex);
    drav_native::content_text::write_hex(digest, 32, digest_hex);
    if (const std::int32_t status =
            networkContentHostStart(address, port, identity_hex, digest_hex, file);
        status != kServerProgress)
        return status;
    const std::uint16_t bound = networkContentHostPort();
    // A server whose port cannot be reported is stopped, so a failure code does not leave one
    // running.
    if (bound == 0) {
        networkContentHostStop();
        return kNoPort;
    }
    *port_out = bound;
    return kServerProgress;
}

extern "C" void dravProductApplicationHostStopContentServerV1(void* context) {
    if (context != nullptr) networkContentHostStop();
}

extern "C" std::int32_t dravProductApplicationHostPumpContentServerV1(void* context,
                                                                      std::uint64_t budget) {
    // A budget above the limit is refused here, while networkContentHostPump itself would lower it
    // to the limit.
    if (context == nullptr || budget < 1 || budget > kServerMaxBudget) return kServerInvalid;
    return networkContentHostPump(budget);
}
