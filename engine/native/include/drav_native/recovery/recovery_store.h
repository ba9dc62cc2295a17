#pragma once
// The recovery store: one record per key, "latest.<key>-recovery.json" in "Documents" below the
// recovery root, holding exactly the bytes the application handed over (1 to 1,310,720). Writes
// and discards run on the recovery worker, one job at a time, collected by polling; reads and
// read grants run directly and take no lock. A write replaces the record whole and is read back
// before it counts.
//
// Codes: 0 success, 1 no such record (reads), -1 no root, -2 invalid argument, -3 does not fit,
// -4 busy (a job pending or its result not yet polled), -5 input/output or system failure.

#include "drav_entry_abi/service_records_v1.h"

#include <cstdint>

namespace drav_native {
struct RecoveryWorker;
}

extern "C" {

// A worker on `root` (null or empty: a worker without a root). The root is trimmed of blanks,
// "\" taken as "/", trailing "/" removed (a lone "/" stays) and must then begin with "/".
// Null when the root is refused or the thread cannot start.
drav_native::RecoveryWorker* dravProductApplicationRecoveryWorkerCreate(const char* root);
// Stops the worker after the job in hand and frees it. Nothing for null.
void dravProductApplicationRecoveryWorkerDestroy(drav_native::RecoveryWorker* worker);

// Group functions; the context is the worker. A key is 1 to 32 bytes of a to z, 0 to 9, "-".
std::int32_t dravProductApplicationHostGrantRecoveryReadV1(
    void* worker, const char* key, std::uint32_t key_length,
    drav_entry_abi::RawFileReadGrantV1* grant);
// A null buffer with capacity 0 asks for the size.
std::int32_t dravProductApplicationHostReadRecoveryV1(void* worker, const char* key,
                                                      std::uint32_t key_length,
                                                      std::uint8_t* buffer, std::uint64_t capacity,
                                                      std::uint64_t* size_out);
std::int32_t dravProductApplicationHostStartRecoveryWriteV1(void* worker, const char* key,
                                                            std::uint32_t key_length,
                                                            std::uint64_t request_tag,
                                                            const std::uint8_t* data,
                                                            std::uint64_t data_length);
std::int32_t dravProductApplicationHostStartRecoveryDiscardV1(void* worker, const char* key,
                                                              std::uint32_t key_length,
                                                              std::uint64_t request_tag);
// State out: 0 idle, 1 a job pending, 2 a job finished (delivered once, with its result).
std::int32_t dravProductApplicationHostPollRecoveryV1(
    void* worker, char* key_out, std::uint32_t key_capacity, std::int32_t* key_length_out,
    std::uint64_t* request_tag_out, std::int32_t* operation_out, std::int32_t* result_out,
    std::int32_t* state_out);

}  // extern "C"
