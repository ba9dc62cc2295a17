#pragma once
// The map-package download client: one HTTP/1.1 GET over a non-blocking TCP connection, pumped
// once per frame with a byte budget. One client per process, on the main thread. Pump results:
// 0 progress, 1 nothing could be done, 2 complete; failures -1 not started, -2 invalid argument,
// -3 name resolution, -4 connection or socket error, -5 protocol, -6 not found (404), -7 entity
// tag or 412, -8 nothing past the resume offset (416), -9 above 16 MiB, -10 already started.

#include "drav_entry_abi/content_records_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

// What the response header parser found.
struct ContentResponseHeader {
    std::int32_t status;          // the HTTP status, 0 when no status line was parsed
    std::uint64_t header_length;  // up to and including the empty line
    std::uint64_t body_length;    // Content-Length
    std::uint64_t total_length;   // the package's total length
};

inline constexpr std::size_t kContentResponseHeaderMax = 8192;

}  // namespace drav_native

extern "C" {

std::int32_t dravProductApplicationHostStartContentDownloadV1(
    void* context, const char* server_address, std::uint32_t address_length, std::uint16_t port,
    const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t resume_offset);
void dravProductApplicationHostStopContentDownloadV1(void* context);
std::int32_t dravProductApplicationHostPumpContentDownloadV1(
    void* context, drav_entry_abi::RawContentDownloadExchangeV1* exchange, std::uint64_t budget);

// `address` is NUL-terminated; identity and digest are 64 lower-case hexadecimal digits.
std::int32_t networkContentClientStart(const char* address, std::uint16_t port,
                                       const char* identity_hex, const char* digest_hex,
                                       std::uint64_t resume_offset);
std::int32_t networkContentClientPump(drav_entry_abi::RawContentDownloadExchangeV1* exchange,
                                      std::uint64_t budget);
// Closes the connection and returns the client to idle; allowed at any time.
void networkContentClientStop();

// Parses the bytes received so far (1 to 8192) against the expected digest and the resume
// offset: 1 incomplete, 0 accepted, or a failure code; the result is cleared first and keeps
// what was found up to a failure.
std::int32_t networkContentParseResponseHeader(const char* bytes, std::size_t length,
                                               const char* digest_hex, std::uint64_t resume_offset,
                                               drav_native::ContentResponseHeader* result);

}  // extern "C"
