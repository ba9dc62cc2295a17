#pragma once
// Community HTTP: the host's client for the official online service. One client per process:
// the product initialises it with the service's base address, queues JSON requests into four
// slots and polls for finished responses; one worker thread runs the transfers over libcurl, one
// at a time in slot order, so the main thread never waits for the network. Each completion is
// logged on standard output.
//
// Codes: 0 success, 1 nothing ready (poll), -1 not running, -2 invalid argument, -4 no free
// request slot, -5 libcurl or worker start failure. Transport results of a completion: 0 the
// exchange completed, -2 the full address exceeds 2048 bytes, -5 the transfer failed, -6 the
// response exceeded 524,288 bytes, -7 cut off by shutdown.

#include "drav_entry_abi/service_records_v1.h"

#include <cstdint>

extern "C" {

// Table functions; the context is the host record, which only has to be present.
std::int32_t dravProductApplicationHostCommunityHttpSupportedV1(void* context);
std::int32_t dravProductApplicationHostInitializeCommunityHttpV1(void* context,
                                                                 const char* base_address,
                                                                 std::uint32_t address_length);
void dravProductApplicationHostShutdownCommunityHttpV1(void* context);
std::int32_t dravProductApplicationHostStartCommunityHttpV1(
    void* context, std::uint32_t method, const char* path, std::uint32_t path_length,
    const char* token, std::uint32_t token_length, const std::uint8_t* body,
    std::uint64_t body_length);
std::int32_t dravProductApplicationHostPollCommunityHttpV1(
    void* context, drav_entry_abi::RawCommunityHttpPollV1* record);

// The client. `address`, `path` and `token` are NUL-terminated; a null token is empty.
std::int32_t communityHttpIsSupported(void);
// "http://" or "https://", 8 to 1024 bytes, no trailing "/". A second call answers 0 for the
// address in use and -2 for another.
std::int32_t communityHttpInit(const char* address);
// The request id (above 0), or a code.
std::int32_t communityHttpStart(std::uint32_t method, const char* path, const char* token,
                                const std::uint8_t* body, std::uint64_t body_length);
// One completed response into the record's storage (capacity at least 524,288): 0 delivered,
// 1 none completed.
std::int32_t communityHttpPoll(drav_entry_abi::RawCommunityHttpPollV1* record);
// Cuts off a transfer in flight, joins the worker and discards every queued and unread
// response. Nothing when not running.
void communityHttpShutdown(void);

}  // extern "C"
