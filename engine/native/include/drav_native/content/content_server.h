#pragma once
// The map-package server: a minimal HTTP/1.1 server that serves one verified package from memory
// to at most four clients at a time, one request per connection. One server per process, on the
// main thread. Start failures: -2 invalid argument or a file not named by the identity, -3 name
// resolution, -4 file or socket failure, -6 missing, a link, not a regular file or empty, -7 a
// digest other than the expected one, -9 above 16 MiB, -10 already running. Pump results:
// 0 progress, 1 nothing happened, -1 not running, -2 a budget of 0, -4 a socket error in this
// pump (only that connection is closed).

#include <cstdint>

extern "C" {

std::int32_t dravProductApplicationHostStartContentServerV1(
    void* context, const char* bind_address, std::uint32_t address_length, std::uint16_t port,
    const std::uint8_t* identity, const std::uint8_t* digest, const char* path,
    std::uint32_t path_length, std::uint16_t* port_out);
void dravProductApplicationHostStopContentServerV1(void* context);
std::int32_t dravProductApplicationHostPumpContentServerV1(void* context, std::uint64_t budget);

// `bind_address` may be null or empty for the IPv4 wildcard; identity and digest are 64
// lower-case hexadecimal digits.
std::int32_t networkContentHostStart(const char* bind_address, std::uint16_t port,
                                     const char* identity_hex, const char* digest_hex,
                                     const char* path);
std::int32_t networkContentHostPump(std::uint64_t budget);
// Closes every connection and the listener and frees the package; allowed at any time.
void networkContentHostStop();
// The bound port while running, else 0.
std::uint16_t networkContentHostPort();

}  // extern "C"
