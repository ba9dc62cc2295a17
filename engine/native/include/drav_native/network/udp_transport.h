#pragma once
// The host's UDP transport: one non-blocking socket per process, owned for the product, with
// process-wide state. The six functions of the datagram transport group check their arguments
// and call the module functions below. Everything runs on the host's main thread.
//
// Result codes: 0 success, 1 no datagram waiting (poll), 2 not the same peer (resolve),
// -1 not initialised, -2 invalid argument, -3 system failure.
//
// Test hooks, read by networkInit: DRAV_NETWORK_DROP_EVERY=n reports every n-th send request as
// sent without sending it; DRAV_NETWORK_REORDER_EVERY=n holds every n-th one back until the next
// request that is not dropped has gone out. Only n from 2 to 1000000 turns a hook on.

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::uint64_t kNetworkReceiveCapacity = 1400;
inline constexpr std::uint64_t kNetworkMaxSendPayload = 1200;
inline constexpr std::uint32_t kNetworkMaxAddress = 63;
inline constexpr std::uint64_t kNetworkMaxRandom = 4096;

// One datagram between the table functions and networkPoll / networkSend. Send only reads the
// payload.
struct NetworkDatagram {
    std::uint8_t* payload;
    std::uint64_t capacity;
    std::uint64_t length;
    char address[kNetworkMaxAddress + 1];  // NUL-terminated
    std::uint16_t port;
};

struct NetworkPeerResolution {
    char configured_address[kNetworkMaxAddress + 1];  // NUL-terminated, may be a host name
    char observed_address[kNetworkMaxAddress + 1];    // NUL-terminated, numeric
    char resolved_address[kNetworkMaxAddress + 1];    // output: the observed address, numeric
    std::uint16_t configured_port;
    std::uint16_t observed_port;
};

// Counted since process start; neither initialisation nor shutdown resets them.
struct NetworkTransportTelemetry {
    std::uint64_t received_datagrams;
    std::uint64_t received_bytes;
    std::uint64_t empty_polls;
    std::uint64_t receive_failures;
    std::uint64_t address_conversion_failures;
    std::uint64_t sent_datagrams;
    std::uint64_t sent_bytes;
    std::uint64_t send_failures;
    std::uint64_t dropped_datagrams;
    std::uint64_t held_datagrams;
    std::uint64_t released_datagrams;
    std::uint64_t address_resolutions;  // sends that asked the resolver for their destination
};

}  // namespace drav_native

extern "C" {

// Datagram transport group; the context is ignored.
std::int32_t dravProductApplicationHostInitializeNetworkV1(void* context, const char* bind_address,
                                                           std::uint32_t address_length,
                                                           std::uint16_t port);
void dravProductApplicationHostShutdownNetworkV1(void* context);
std::int32_t dravProductApplicationHostPollNetworkV1(void* context, std::uint8_t* payload,
                                                     std::uint64_t payload_capacity,
                                                     std::uint64_t* received_length, char* address,
                                                     std::uint32_t address_capacity,
                                                     std::uint32_t* address_length,
                                                     std::uint16_t* port);
std::int32_t dravProductApplicationHostSendNetworkV1(void* context, const std::uint8_t* payload,
                                                     std::uint64_t payload_length,
                                                     const char* address,
                                                     std::uint32_t address_length,
                                                     std::uint16_t port);
std::int32_t dravProductApplicationHostResolveNetworkPeerV1(
    void* context, const char* configured_address, std::uint32_t configured_length,
    std::uint16_t configured_port, const char* observed_address, std::uint32_t observed_length,
    std::uint16_t observed_port, char* output, std::uint32_t output_capacity,
    std::uint32_t* output_length);
std::int32_t dravProductApplicationHostSecureRandomV1(void* context, std::uint8_t* buffer,
                                                      std::uint64_t length);

// Binds the socket (null or empty address: the IPv4 wildcard) and reads the hook variables.
// Already initialised: 0 at once, keeping the first socket.
std::int32_t networkInit(const char* bind_address, std::uint16_t port);
// Closes the socket, frees a held datagram without sending it, clears the hooks.
void networkShutdown();
std::int32_t networkIsInitialized();
std::size_t getNetworkHeldDatagramCount();
std::int32_t networkPoll(drav_native::NetworkDatagram* datagram);
std::int32_t networkSend(const drav_native::NetworkDatagram* datagram);
// One transmission from the bound socket, without the hooks.
std::int32_t networkSendImmediate(const drav_native::NetworkDatagram* datagram);
std::int32_t networkResolvePeer(drav_native::NetworkPeerResolution* resolution);
std::int32_t networkSecureRandom(std::uint8_t* buffer, std::uint64_t length);
std::int32_t networkCreateAndBindSocket(const char* bind_address, std::uint16_t port);
void networkGetTransportTelemetry(drav_native::NetworkTransportTelemetry* out);
void networkResetTransportTelemetry();

}  // extern "C"
