// The host's UDP transport over one non-blocking BSD socket. "Exclusive address use" is the
// Linux default: neither SO_REUSEADDR nor SO_REUSEPORT is set, so a port another socket holds
// fails the bind. Linux cuts an oversized datagram silently; recvfrom with MSG_TRUNC reports its
// real length, which turns it into a receive failure as the transport expects.

#include "drav_native/network/udp_transport.h"

#include "../launch/settings.h"
#include "drav_entry_abi/abi_v1.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

using drav_native::kNetworkMaxAddress;
using drav_native::kNetworkMaxRandom;
using drav_native::kNetworkMaxSendPayload;
using drav_native::kNetworkReceiveCapacity;
using drav_native::NetworkDatagram;
using drav_native::NetworkPeerResolution;
using drav_native::NetworkTransportTelemetry;

// The exported entry points must have exactly the function types that the entry ABI declares. A
// changed parameter or return type on either side stops the build here instead of becoming a
// mismatched call at run time.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostInitializeNetworkV1),
                             drav_entry_abi::HostInitializeNetworkFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostShutdownNetworkV1),
                             drav_entry_abi::HostShutdownNetworkFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPollNetworkV1),
                             drav_entry_abi::HostPollNetworkFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostSendNetworkV1),
                             drav_entry_abi::HostSendNetworkFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostResolveNetworkPeerV1),
                             drav_entry_abi::HostResolveNetworkPeerFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostSecureRandomV1),
                             drav_entry_abi::HostSecureRandomFnV1>);

// Requested for the receive and the send buffer alike: 1048576 bytes is 1 MiB in each direction.
constexpr int kSocketBufferBytes = 1048576;
constexpr std::size_t kAddressField = kNetworkMaxAddress + 1;

// The one outbound datagram the reorder hook holds back; its payload is a heap copy.
struct HeldDatagram {
    // Owned, allocated with malloc. A non-null pointer is also the flag that a datagram is held:
    // networkSend and getNetworkHeldDatagramCount test it and nothing else.
    std::uint8_t* payload = nullptr;
    std::uint64_t length = 0;
    char address[kAddressField] = {};
    std::uint16_t port = 0;
};

std::int32_t g_networkInitialized = 0;
int g_socketFd = -1;
// Numbers the datagrams networkSend accepts, starting at 1, and includes those the hooks drop or
// hold. Both hooks take their period from this number, so a datagram refused for bad arguments
// does not shift them.
std::uint64_t g_sendCounter = 0;
// Zero means off for this period and the next, and networkSend tests for it before it takes a
// remainder.
std::uint32_t g_dropEvery = 0;
std::uint32_t g_reorderEvery = 0;
HeldDatagram g_heldDatagram;
// Neither networkInit nor networkShutdown clears these counters. They run on across sessions until
// networkResetTransportTelemetry is called.
NetworkTransportTelemetry g_transportTelemetry = {};

// One "[network] ..." line on standard output, flushed so that it survives a crash.
__attribute__((format(printf, 1, 2))) void network_line(const char* format, ...) {
    std::fputs("[network] ", stdout);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stdout, format, arguments);
    va_end(arguments);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Repeated failures are logged only at counts 1, 2, 4, 8 and so on.
void count_failure(const char* operation, std::uint64_t& counter) {
    ++counter;
    // Clearing the lowest set bit leaves zero just for powers of two: 4 & 3 is 0 and logs, 6 & 5
    // is 4 and stays silent.
    if ((counter & (counter - 1)) != 0) return;
    std::printf("[network-transport-error] operation=%s count=%llu policy=power-of-two\n",
                operation, static_cast<unsigned long long>(counter));
    std::fflush(stdout);
}

// 1 to 63 characters followed by a NUL within the 64-byte field.
bool terminated_address(const char* address) {
    // The scan stops at the field's size, so a field with no NUL yields 64 and fails the upper
    // bound instead of being read past its end.
    const std::size_t length = ::strnlen(address, kAddressField);
    return length >= 1 && length <= kNetworkMaxAddress;
}

// 1 to 63 bytes from a non-null pointer, none of them NUL.
bool address_argument(const char* address, std::uint32_t length) {
    // The null and length tests come first because memchr reads the bytes. An inner NUL is refused
    // since the text later becomes a C string and would end there, naming a different host.
    return address != nullptr && length >= 1 && length <= kNetworkMaxAddress &&
           std::memchr(address, 0, length) == nullptr;
}

// Nothing is checked here: the caller must pass a length of at most kNetworkMaxAddress, or the NUL
// lands outside the field. The callers either validate the length beforehand or cap it with
// strnlen.
void copy_address(char (&field)[kAddressField], const char* address, std::size_t length) {
    std::memcpy(field, address, length);
    field[length] = '\0';
}

struct Service {
    // The longest port text, "65535", needs 6 bytes with its NUL.
    char text[8];
    explicit Service(std::uint16_t port) { std::snprintf(text, sizeof text, "%u", port); }
};

// Owns a getaddrinfo result list.
struct AddressList {
    // Stays null when getaddrinfo fails, so the destructor has nothing to free on those paths.
    // Copying is deleted because two owners would free the same list twice.
    addrinfo* head = nullptr;
    AddressList() = default;
    AddressList(const AddressList&) = delete;
    AddressList& operator=(const AddressList&) = delete;
    ~AddressList() {
        if (head != nullptr) ::freeaddrinfo(head);
    }
};

// Destinations a send has reached, so the next send to one does not ask the resolver again: for
// a host name that is a read of the hosts file or a query on the network, on the main thread, for
// every datagram, and a hosted match sends to each of its clients every tick. A name is not
// looked up again while its sends go out (a session keeps the address it started with); an entry
// whose send fails is dropped and resolved again, and networkShutdown forgets them all.
struct Destination {
    // Text and port together form the key, and the text is compared exactly. A host name and the
    // numeric address it resolves to therefore take separate entries.
    char address[kAddressField];
    std::uint16_t port;
    sockaddr_storage socket_address;
    socklen_t length;
};
constexpr std::size_t kDestinations = 32;
std::array<Destination, kDestinations> g_destinations = {};
// Entries below this index are live; those at or above it are stale and not read.
std::size_t g_destinationCount = 0;
std::size_t g_destinationNext = 0;  // the entry the next new one replaces once all are in use

// The pointer refers into g_destinations and is good only until the next forget_destination or
// remember_destination, since either may overwrite that slot.
Destination* find_destination(const NetworkDatagram* datagram) {
    for (std::size_t i = 0; i < g_destinationCount; ++i) {
        Destination& d = g_destinations[i];
        if (d.port == datagram->port && std::strcmp(d.address, datagram->address) == 0) return &d;
    }
    return nullptr;
}

// Fills the gap with the last live entry, so removal is one copy but the order changes. With three
// entries, forgetting index 0 moves entry 2 there and leaves two.
void forget_destination(Destination* d) {
    *d = g_destinations[--g_destinationCount];
    // Keeps the replacement cursor inside the live range. With 32 entries and the cursor at 31, a
    // removal leaves 31 entries, index 31 is no longer live, and the cursor returns to 0.
    if (g_destinationNext >= g_destinationCount) g_destinationNext = 0;
}

// Called only after a send to this address went out, and only when the lookup missed or its entry
// was just forgotten, so one key never occupies two slots.
void remember_destination(const NetworkDatagram* datagram, const addrinfo* entry) {
    // An address too large for the slot is simply not remembered. The send still counts as done,
    // and the next one resolves again.
    if (entry->ai_addrlen > sizeof(sockaddr_storage)) return;
    // Appends while there is room, leaving the cursor alone. Once all 32 slots are in use the
    // oldest position gives way in rotation: the first extra destination replaces entry 0, the
    // next entry 1, and after entry 31 the cursor wraps to 0.
    Destination& d = g_destinationCount < kDestinations ? g_destinations[g_destinationCount++]
                                                        : g_destinations[g_destinationNext++];
    if (g_destinationNext >= kDestinations) g_destinationNext = 0;
    copy_address(d.address, datagram->address, ::strnlen(datagram->address, kNetworkMaxAddress));
    d.port = datagram->port;
    std::memcpy(&d.socket_address, entry->ai_addr, entry->ai_addrlen);
    d.length = entry->ai_addrlen;
}

// The whole datagram to one socket address, counted when it went.
bool send_whole(const NetworkDatagram* datagram, const sockaddr* to, socklen_t length) {
    // The socket is non-blocking, so a full send buffer shows up as a negative result and is
    // reported as false; there is no waiting here. Failures are left uncounted because the caller
    // may still have another address to try, and counts one failure for the whole send.
    const ssize_t sent =
        ::sendto(g_socketFd, datagram->payload, datagram->length, MSG_NOSIGNAL, to, length);
    if (sent < 0 || static_cast<std::uint64_t>(sent) != datagram->length) return false;
    ++g_transportTelemetry.sent_datagrams;
    g_transportTelemetry.sent_bytes += datagram->length;
    return true;
}

// May be called with nothing held, since free accepts null. Resetting the record also clears the
// pointer that marks a datagram as held.
void free_held_datagram() {
    std::free(g_heldDatagram.payload);
    g_heldDatagram = HeldDatagram{};
}

// The IPv4 bytes of an IPv4 address or an IPv4-mapped IPv6 address, or null.
const unsigned char* ipv4_bytes(const addrinfo* entry) {
    // The length is checked before the cast so that the fields read below lie within the address
    // the resolver returned.
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        return reinterpret_cast<const unsigned char*>(&in->sin_addr);
    }
    if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
        // A mapped address is ten zero bytes, two 0xff bytes and then the IPv4 address, so its
        // four bytes start at offset 12 of 16.
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) return in6->sin6_addr.s6_addr + 12;
    }
    return nullptr;
}

// An IPv6 address that is not IPv4-mapped, or null.
const sockaddr_in6* plain_ipv6(const addrinfo* entry) {
    if (entry->ai_family != AF_INET6 || entry->ai_addrlen < sizeof(sockaddr_in6)) return nullptr;
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
    return IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr) ? nullptr : in6;
}

// Compares hosts only; networkResolvePeer has already compared the ports. Reducing both sides to
// IPv4 bytes first lets a plain IPv4 address equal its ::ffff: mapped form, which a dual-stack
// socket may report for the same machine. For other IPv6 addresses the scope must match too,
// because the same link-local address on two interfaces can belong to two machines.
bool same_peer(const addrinfo* observed, const addrinfo* configured) {
    if (const unsigned char* mine = ipv4_bytes(observed)) {
        const unsigned char* theirs = ipv4_bytes(configured);
        return theirs != nullptr && std::memcmp(mine, theirs, 4) == 0;
    }
    const sockaddr_in6* mine = plain_ipv6(observed);
    const sockaddr_in6* theirs = plain_ipv6(configured);
    return mine != nullptr && theirs != nullptr &&
           std::memcmp(&mine->sin6_addr, &theirs->sin6_addr, sizeof mine->sin6_addr) == 0 &&
           mine->sin6_scope_id == theirs->sin6_scope_id;
}

// A transport test hook's period: 2 to 1000000 turns it on; 0 and 1 leave it off.
std::uint32_t hook_period(const drav_native::launch_settings& settings,
                          drav_native::setting_id id) {
    const std::uint64_t every = settings.integer(id);
    return every >= 2 ? static_cast<std::uint32_t>(every) : 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Module functions

extern "C" std::int32_t networkCreateAndBindSocket(const char* bind_address, std::uint16_t port) {
    // Walks the resolved addresses until one binds, and replaces g_socketFd only after that, so a
    // failed call leaves an earlier socket in place. That order also means the earlier socket
    // still holds its port during the attempt. Returns 0, or -3 for either a resolver or a bind
    // failure.
    const Service service(port);
    // Null and empty text both mean "any local address". The resolver then gets a null host, for
    // which AI_PASSIVE yields the wildcard address, and the family is fixed to IPv4. A given
    // address chooses its own family instead.
    const bool wildcard = bind_address == nullptr || bind_address[0] == '\0';
    addrinfo hints = {};
    hints.ai_socktype = SOCK_DGRAM;
    if (wildcard) {
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_PASSIVE;
    } else {
        hints.ai_family = AF_UNSPEC;
    }
    AddressList addresses;
    const int resolved =
        ::getaddrinfo(wildcard ? nullptr : bind_address, service.text, &hints, &addresses.head);
    if (resolved != 0) {
        // gai_strerror has a text for every code; the formed text is cut to 255 characters.
        char text[256];
        if (std::snprintf(text, sizeof text, "%s (%s)", "getaddrinfo failed",
                          ::gai_strerror(resolved)) >= 0)
            network_line("%s", text);
        return -3;
    }

    int bound = -1;
    int last_error = 0;
    for (const addrinfo* entry = addresses.head; entry != nullptr; entry = entry->ai_next) {
        // networkPoll relies on the non-blocking flag to learn that nothing is waiting; a blocking
        // socket would stall it inside recvfrom. The close-on-exec flag keeps a program started by
        // this process from inheriting the port.
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                entry->ai_protocol);
        if (fd < 0) {
            last_error = errno;
            continue;
        }
        // Failures are ignored: the kernel caps the buffers at its own maximum.
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSocketBufferBytes, sizeof kSocketBufferBytes);
        if (::bind(fd, entry->ai_addr, entry->ai_addrlen) != 0) {
            // Saved before close, which may change errno.
            last_error = errno;
            ::close(fd);
            continue;
        }
        bound = fd;
        break;
    }
    // The logged code belongs to the last address tried, not to the first failure.
    if (bound < 0) {
        network_line("%s (err=%d)", "Failed to bind UDP socket", last_error);
        return -3;
    }
    if (g_socketFd >= 0) ::close(g_socketFd);
    g_socketFd = bound;

    sockaddr_storage local = {};
    socklen_t local_length = sizeof local;
    char host[NI_MAXHOST];
    char port_text[NI_MAXSERV];
    // Reading the address back gives the port the kernel really assigned, which differs from the
    // argument when port 0 was requested. This serves the log alone: if either call fails the line
    // is skipped and the bind still succeeds.
    if (::getsockname(bound, reinterpret_cast<sockaddr*>(&local), &local_length) == 0 &&
        ::getnameinfo(reinterpret_cast<const sockaddr*>(&local), local_length, host, sizeof host,
                      port_text, sizeof port_text, NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        // The formed text is cut to 127 characters.
        char text[128];
        if (std::snprintf(text, sizeof text, "Bound UDP socket to %s:%s", host[0] ? host : "*",
                          port_text) >= 0)
            network_line("%s", text);
    }
    return 0;
}

// A second call while initialized returns 0 and ignores its arguments, so moving to another
// address needs networkShutdown first. The flag is set only after the bind, so a failed call can
// be repeated.
extern "C" std::int32_t networkInit(const char* bind_address, std::uint16_t port) {
    if (g_networkInitialized != 0) return 0;
    if (networkCreateAndBindSocket(bind_address, port) != 0) return -3;
    g_networkInitialized = 1;
    g_sendCounter = 0;
    // The hook periods are read here once; a setting changed later takes effect at the next
    // initialization after a shutdown.
    const drav_native::launch_settings& settings = drav_native::host_settings();
    g_dropEvery = hook_period(settings, drav_native::setting_id::network_drop_every);
    g_reorderEvery = hook_period(settings, drav_native::setting_id::network_reorder_every);
    return 0;
}

// Does nothing when not initialized, so repeated calls are harmless. A datagram still held by the
// reorder hook is discarded, not sent.
extern "C" void networkShutdown() {
    if (g_networkInitialized == 0) return;
    if (g_socketFd >= 0) ::close(g_socketFd);
    g_socketFd = -1;
    g_networkInitialized = 0;
    g_sendCounter = 0;
    g_dropEvery = 0;
    g_reorderEvery = 0;
    // Resetting the count is enough to forget the destinations, because find_destination stops
    // there and new entries overwrite the old ones.
    g_destinationCount = 0;
    g_destinationNext = 0;
    free_held_datagram();
    network_line("%s", "Networking shutdown");
}

extern "C" std::int32_t networkIsInitialized() {
    return g_networkInitialized;
}

extern "C" std::size_t getNetworkHeldDatagramCount() {
    return g_heldDatagram.payload != nullptr ? 1 : 0;
}

// Takes at most one non-empty datagram per call, into a buffer the caller owns. Returns 0 for a
// datagram, 1 when none is ready, -1 when not initialized, -2 for an unusable record and -3 for a
// receive failure.
extern "C" std::int32_t networkPoll(NetworkDatagram* datagram) {
    if (g_networkInitialized == 0) return -1;
    if (datagram == nullptr || datagram->payload == nullptr || datagram->capacity == 0) {
        ++g_transportTelemetry.receive_failures;
        return -2;
    }
    // Cleared up front so that a return without a datagram does not leave the previous sender or
    // length in a reused record.
    datagram->length = 0;
    datagram->address[0] = '\0';
    datagram->port = 0;

    sockaddr_storage source = {};
    socklen_t source_length = sizeof source;
    ssize_t got = 0;
    // An empty datagram is not "nothing waiting": read past up to 64 of them, so that one per
    // frame cannot stall the caller's intake.
    constexpr int kEmptyDatagramsSkipped = 64;
    for (int empties = 0;; ++empties) {
        // recvfrom overwrites this with the size of the address it stored, so the full capacity
        // has to be restored before each call.
        source_length = sizeof source;
        got = ::recvfrom(g_socketFd, datagram->payload, datagram->capacity, MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&source), &source_length);
        if (got < 0) {
            const int error = errno;
            // An interrupted call is treated like an empty queue: whatever waits stays in the
            // socket for the next poll.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
                // The empty datagrams read so far were each counted below, so the final "nothing
                // waiting" counts only if it came first. Three empty datagrams followed by EAGAIN
                // add 3, not 4.
                if (empties == 0) ++g_transportTelemetry.empty_polls;
                return 1;
            }
            count_failure("receive", g_transportTelemetry.receive_failures);
            return -3;
        }
        if (got > 0) break;
        ++g_transportTelemetry.empty_polls;
        // After the 64th empty datagram the call gives up even if a real one is queued behind it;
        // that one waits for the next poll.
        if (empties + 1 == kEmptyDatagramsSkipped) return 1;
    }
    // With MSG_TRUNC the result can exceed the buffer: a 1500-byte datagram read into 1200 bytes
    // returns 1500. The kernel has already discarded the rest, so it cannot be fetched with a
    // larger buffer.
    if (static_cast<std::uint64_t>(got) > datagram->capacity) {
        // The system kept only the first bytes; they are not a datagram.
        std::memset(datagram->payload, 0, datagram->capacity);
        count_failure("receive", g_transportTelemetry.receive_failures);
        return -3;
    }
    ++g_transportTelemetry.received_datagrams;
    g_transportTelemetry.received_bytes += static_cast<std::uint64_t>(got);
    datagram->length = static_cast<std::uint64_t>(got);

    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    // The numeric flags keep this from becoming a reverse name lookup for each datagram. On
    // failure the result is still 0, with the payload filled but the address empty and the port 0,
    // so a caller must check the address; the V1 poll entry turns this case into -2.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&source), source_length, host, sizeof host,
                      service, sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        ++g_transportTelemetry.address_conversion_failures;
        return 0;
    }
    copy_address(datagram->address, host, ::strnlen(host, kNetworkMaxAddress));
    // The service text is decimal because of NI_NUMERICSERV, so the parsed port is in host byte
    // order.
    datagram->port = static_cast<std::uint16_t>(std::strtoul(service, nullptr, 10));
    return 0;
}

// Sends without the test hooks and without touching g_sendCounter, which is why networkSend can
// use it to release a held datagram. It tries the remembered address first and the resolver
// second. Bad arguments and failed sends both count as a send failure and return -3.
extern "C" std::int32_t networkSendImmediate(const NetworkDatagram* datagram) {
    if (datagram == nullptr || datagram->payload == nullptr || datagram->length == 0 ||
        !terminated_address(datagram->address)) {
        count_failure("send", g_transportTelemetry.send_failures);
        return -3;
    }
    if (Destination* known = find_destination(datagram)) {
        if (send_whole(datagram, reinterpret_cast<const sockaddr*>(&known->socket_address),
                       known->length))
            return 0;
        // Falls through to the resolver within the same call, so a host whose address has changed
        // gets a second try with this very datagram. The pointer must not be used after this.
        forget_destination(known);
    }
    const Service service(datagram->port);
    addrinfo hints = {};
    // Both families may come back. An address the socket's family cannot reach fails in sendto,
    // and the loop goes on to the next.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    AddressList addresses;
    // Counts the resolver calls made here, successful or not. Sends that go out through a
    // remembered address leave it unchanged.
    ++g_transportTelemetry.address_resolutions;
    if (::getaddrinfo(datagram->address, service.text, &hints, &addresses.head) == 0) {
        for (const addrinfo* entry = addresses.head; entry != nullptr; entry = entry->ai_next) {
            if (send_whole(datagram, entry->ai_addr, entry->ai_addrlen)) {
                remember_destination(datagram, entry);
                return 0;
            }
        }
    }
    count_failure("send", g_transportTelemetry.send_failures);
    return -3;
}

// Checks the arguments, then applies the hooks in a fixed order: drop, release of a held datagram,
// hold. Returns -1 when not initialized, -2 for bad arguments, -3 for a failed send and 0
// otherwise, including for a datagram that was dropped or held on purpose.
extern "C" std::int32_t networkSend(const NetworkDatagram* datagram) {
    if (g_networkInitialized == 0) return -1;
    if (datagram == nullptr || datagram->payload == nullptr || datagram->length == 0 ||
        !terminated_address(datagram->address) || datagram->port == 0)
        return -2;
    const std::uint64_t n = ++g_sendCounter;
    const auto packet = static_cast<unsigned long long>(n);

    // With a period of 3, packets 3, 6 and 9 vanish. The caller sees success, just as with a loss
    // on the network. A drop comes before the release below, so a held datagram keeps waiting
    // through it.
    if (g_dropEvery != 0 && n % g_dropEvery == 0) {
        ++g_transportTelemetry.dropped_datagrams;
        network_line("injected outbound drop packet=%llu every=%u", packet, g_dropEvery);
        return 0;
    }
    // Sends the current datagram first and the held one after it, which makes the swap: with a
    // reorder period of 4, packet 5 goes out before packet 4. This branch returns before the hold
    // test, so at most one datagram is ever held. With drop 3 and reorder 2, packet 2 is held, 3
    // is dropped, and 4 goes out followed by 2 instead of being held itself.
    if (g_heldDatagram.payload != nullptr) {
        const std::int32_t current = networkSendImmediate(datagram);
        // Borrows the heap payload, so free_held_datagram must not run until this record has been
        // sent.
        NetworkDatagram held = {g_heldDatagram.payload,
                                g_heldDatagram.length,
                                g_heldDatagram.length,
                                {},
                                g_heldDatagram.port};
        std::memcpy(held.address, g_heldDatagram.address, kAddressField);
        const std::int32_t released = networkSendImmediate(&held);
        // Counts the release whether or not the send succeeded; a failed one is not held again.
        ++g_transportTelemetry.released_datagrams;
        network_line("injected outbound reorder release packet=%llu", packet);
        free_held_datagram();
        // A failure of either send is reported, so an error here may concern the earlier datagram,
        // whose own call returned 0.
        return current != 0 ? -3 : released;
    }
    if (g_reorderEvery != 0 && n % g_reorderEvery == 0) {
        // The caller's buffer need only last for this call, while the held datagram waits for a
        // later one, hence the copy. If allocation fails the datagram is not sent, though its
        // number has been used up.
        auto* copy = static_cast<std::uint8_t*>(std::malloc(datagram->length));
        if (copy == nullptr) return -3;
        std::memcpy(copy, datagram->payload, datagram->length);
        g_heldDatagram.payload = copy;
        g_heldDatagram.length = datagram->length;
        copy_address(g_heldDatagram.address, datagram->address,
                     ::strnlen(datagram->address, kNetworkMaxAddress));
        g_heldDatagram.port = datagram->port;
        ++g_transportTelemetry.held_datagrams;
        network_line("injected outbound reorder hold packet=%llu every=%u", packet, g_reorderEvery);
        return 0;
    }
    return networkSendImmediate(datagram);
}

// Decides whether an observed sender is the configured peer. Returns 0 with the observed address
// in numeric form, 2 when they do not match or either address does not resolve, -2 for a bad
// record and -3 when the matched address cannot be written as text that fits.
extern "C" std::int32_t networkResolvePeer(NetworkPeerResolution* resolution) {
    if (resolution == nullptr) return -2;
    std::memset(resolution->resolved_address, 0, kAddressField);
    if (!terminated_address(resolution->configured_address) ||
        !terminated_address(resolution->observed_address) || resolution->configured_port == 0 ||
        resolution->observed_port == 0)
        return -2;
    // Settles a port mismatch before any resolver work.
    if (resolution->configured_port != resolution->observed_port) return 2;

    const Service service(resolution->observed_port);
    addrinfo hints = {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    // The observed address has to be a numeric literal; this flag keeps its text from ever
    // starting a name lookup.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    AddressList observed;
    if (::getaddrinfo(resolution->observed_address, service.text, &hints, &observed.head) != 0 ||
        observed.head == nullptr)
        return 2;
    // The configured address may be a host name, so the numeric-host flag is dropped. This call
    // can therefore wait on a name lookup.
    hints.ai_flags = AI_NUMERICSERV;
    AddressList configured;
    if (::getaddrinfo(resolution->configured_address, service.text, &hints, &configured.head) !=
            0 ||
        configured.head == nullptr)
        return 2;

    // A name can resolve to several addresses, so each observed entry is tried against each
    // configured one and the first match decides.
    for (const addrinfo* mine = observed.head; mine != nullptr; mine = mine->ai_next) {
        for (const addrinfo* theirs = configured.head; theirs != nullptr;
             theirs = theirs->ai_next) {
            if (!same_peer(mine, theirs)) continue;
            char host[NI_MAXHOST];
            if (::getnameinfo(mine->ai_addr, mine->ai_addrlen, host, sizeof host, nullptr, 0,
                              NI_NUMERICHOST) != 0)
                return -3;
            const std::size_t length = ::strnlen(host, sizeof host);
            // Text too long for the field is refused, not cut as networkPoll does, because a
            // shortened address would name another peer.
            if (length == 0 || length > kNetworkMaxAddress) return -3;
            copy_address(resolution->resolved_address, host, length);
            return 0;
        }
    }
    return 2;
}

extern "C" std::int32_t networkSecureRandom(std::uint8_t* buffer, std::uint64_t length) {
    if (buffer == nullptr || length == 0 || length > kNetworkMaxRandom) return -2;
    std::uint64_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so the loop continues from what is already
    // filled. An interrupted call is simply repeated.
    while (filled < length) {
        const ssize_t got = ::getrandom(buffer + filled, length - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Clears the whole buffer, including bytes already filled, so a failed call does not
            // leave a partly random result that could pass for a complete one.
            std::memset(buffer, 0, length);
            return -3;
        }
        filled += static_cast<std::uint64_t>(got);
    }
    return 0;
}

// Hands out a copy, so later traffic does not change what the caller holds. A null pointer is
// ignored.
extern "C" void networkGetTransportTelemetry(NetworkTransportTelemetry* out) {
    if (out != nullptr) *out = g_transportTelemetry;
}

extern "C" void networkResetTransportTelemetry() {
    g_transportTelemetry = {};
}

// ---------------------------------------------------------------------------------------------
// Datagram transport group

extern "C" std::int32_t dravProductApplicationHostInitializeNetworkV1(void*,
                                                                      const char* bind_address,
                                                                      std::uint32_t address_length,
                                                                      std::uint16_t port) {
    // The text arrives as pointer and length without a terminating NUL, so it is copied into a
    // terminated local before networkInit. A length of zero selects the wildcard bind, and the
    // pointer is then not examined.
    if (address_length > kNetworkMaxAddress) return -2;
    if (address_length == 0) return networkInit(nullptr, port);
    if (!address_argument(bind_address, address_length)) return -2;
    char address[kAddressField];
    copy_address(address, bind_address, address_length);
    return networkInit(address, port);
}

extern "C" void dravProductApplicationHostShutdownNetworkV1(void*) {
    networkShutdown();
}

extern "C" std::int32_t dravProductApplicationHostPollNetworkV1(
    void*, std::uint8_t* payload, std::uint64_t payload_capacity, std::uint64_t* received_length,
    char* address, std::uint32_t address_capacity, std::uint32_t* address_length,
    std::uint16_t* port) {
    // Outputs are cleared before anything can fail.
    if (received_length != nullptr) *received_length = 0;
    if (address_length != nullptr) *address_length = 0;
    if (port != nullptr) *port = 0;
    // The payload capacity must equal kNetworkReceiveCapacity exactly; a larger buffer is refused
    // too. The address buffer needs room for 63 characters and no more, because the text is
    // returned with a length and without a NUL.
    if (payload == nullptr || received_length == nullptr || address == nullptr ||
        address_length == nullptr || port == nullptr ||
        payload_capacity != kNetworkReceiveCapacity || address_capacity < kNetworkMaxAddress)
        return -2;
    NetworkDatagram datagram = {payload, payload_capacity, 0, {}, 0};
    const std::int32_t result = networkPoll(&datagram);
    if (result != 0) return result;
    const std::size_t source_length = ::strnlen(datagram.address, kAddressField);
    // networkPoll can return 0 with an empty address and port 0, and this test catches it. A
    // result of -2 can thus mean a lost datagram as well as bad arguments.
    if (datagram.length == 0 || datagram.length > kNetworkReceiveCapacity || source_length == 0 ||
        source_length > kNetworkMaxAddress || datagram.port == 0) {
        // A source without a text form: the datagram is lost, and none of it is left behind.
        std::memset(payload, 0, payload_capacity);
        return -2;
    }
    std::memcpy(address, datagram.address, source_length);
    *address_length = static_cast<std::uint32_t>(source_length);
    *received_length = datagram.length;
    *port = datagram.port;
    return 0;
}

extern "C" std::int32_t dravProductApplicationHostSendNetworkV1(void*, const std::uint8_t* payload,
                                                                std::uint64_t payload_length,
                                                                const char* address,
                                                                std::uint32_t address_length,
                                                                std::uint16_t port) {
    // The upper limit on the payload is enforced here; networkSend itself checks only that the
    // length is not zero.
    if (payload_length == 0 || payload_length > kNetworkMaxSendPayload || payload == nullptr ||
        port == 0 || !address_argument(address, address_length))
        return -2;
    // The record is shared with poll; send only reads the payload.
    NetworkDatagram datagram = {
        const_cast<std::uint8_t*>(payload), payload_length, payload_length, {}, port};
    copy_address(datagram.address, address, address_length);
    return networkSend(&datagram);
}

extern "C" std::int32_t dravProductApplicationHostResolveNetworkPeerV1(
    void*, const char* configured_address, std::uint32_t configured_length,
    std::uint16_t configured_port, const char* observed_address, std::uint32_t observed_length,
    std::uint16_t observed_port, char* output, std::uint32_t output_capacity,
    std::uint32_t* output_length) {
    if (output_length != nullptr) *output_length = 0;
    if (output == nullptr || output_length == nullptr || configured_port == 0 || observed_port == 0)
        return -2;
    // Clears at most 63 bytes and never more than the caller's capacity. It comes before the
    // address checks, so the failures below leave zeros instead of old text.
    std::memset(output, 0,
                output_capacity < kNetworkMaxAddress ? output_capacity : kNetworkMaxAddress);
    if (!address_argument(configured_address, configured_length) ||
        !address_argument(observed_address, observed_length))
        return -2;
    NetworkPeerResolution resolution = {};
    copy_address(resolution.configured_address, configured_address, configured_length);
    copy_address(resolution.observed_address, observed_address, observed_length);
    resolution.configured_port = configured_port;
    resolution.observed_port = observed_port;
    const std::int32_t result = networkResolvePeer(&resolution);
    if (result != 0) return result;
    const std::size_t length = ::strnlen(resolution.resolved_address, kAddressField);
    // The buffer size is judged against the actual text only after the peer has matched, so -2
    // here can mean a match that did not fit. A 12-character address fits a 12-byte buffer, since
    // no NUL is written.
    if (length == 0 || length > kNetworkMaxAddress || length > output_capacity) return -2;
    std::memcpy(output, resolution.resolved_address, length);
    *output_length = static_cast<std::uint32_t>(length);
    return 0;
}

extern "C" std::int32_t dravProductApplicationHostSecureRandomV1(void*, std::uint8_t* buffer,
                                                                 std::uint64_t length) {
    if (buffer == nullptr || length == 0 || length > kNetworkMaxRandom) return -2;
    return networkSecureRandom(buffer, length);
}
