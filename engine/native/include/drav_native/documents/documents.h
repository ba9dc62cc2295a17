#pragma once
// Documents and file dialogs: select (this platform has no dialog, so every valid request is
// answered "dismissed"), whole reads, atomic writes, and grants that read or write one path from
// a worker thread. Every path is absolute ("/" first), at most 4096 bytes, without control bytes
// and without a ".." segment; backslashes are taken as slashes.
//
// Codes: 0 success; 1 dismissed (select) or cancelled (write); -2 invalid argument; -3 capacity;
// -4 input/output failure.

#include "drav_entry_abi/service_records_v1.h"

#include <atomic>
#include <cstdint>

extern "C" {

// Numbers the temporary files of atomic writes; the first is 1.
extern std::atomic<std::uint32_t> temporarySequence;

// Group functions; the context is the host record.
std::int32_t dravProductApplicationHostSelectDocumentV1(
    void* context, std::uint32_t mode, std::uint32_t kind, const char* title,
    std::uint32_t title_length, const char* initial_name, std::uint32_t initial_name_length,
    char* out_path, std::uint32_t out_capacity, std::uint32_t* out_length);
// A null buffer with capacity 0 asks for the size.
std::int32_t dravProductApplicationHostReadDocumentV1(void* context, const char* path,
                                                      std::uint32_t path_length,
                                                      std::uint8_t* buffer, std::uint64_t capacity,
                                                      std::uint64_t* out_size);
std::int32_t dravProductApplicationHostWriteDocumentAtomicV1(void* context, const char* path,
                                                             std::uint32_t path_length,
                                                             const std::uint8_t* bytes,
                                                             std::uint64_t byte_count);
std::int32_t dravProductApplicationHostGrantDocumentReadV1(
    void* context, const char* path, std::uint32_t path_length,
    drav_entry_abi::RawFileReadGrantV1* grant);
std::int32_t dravProductApplicationHostGrantDocumentWriteV1(
    void* context, const char* path, std::uint32_t path_length,
    drav_entry_abi::RawDocumentWriterV1* writer);

// The writer record's functions; the context is the host's copy of the granted path.
std::int32_t writeOwnedDocument(void* context, const std::uint8_t* bytes, std::uint64_t byte_count,
                                void* cancel_context, drav_entry_abi::HostCancelFnV1 cancel);
void destroyDocumentWriter(void* context);

// Kind 1 to 4 to its dialog label and file suffix: 1 when both were written with their NUL.
std::int32_t dravDocumentFilter(void* context, std::uint32_t kind, char* label,
                                std::uint32_t label_capacity, char* suffix,
                                std::uint32_t suffix_capacity);

// Writes `path` through a temporary file beside it (created exclusively), flushed, moved over
// the target and the folder flushed: the target is left as it was or replaced whole, and no
// temporary file survives a failure or cancellation. `cancel` may be null.
std::int32_t writeSelectedPath(const char* path, const std::uint8_t* bytes,
                               std::uint64_t byte_count, void* cancel_context,
                               drav_entry_abi::HostCancelFnV1 cancel);

}  // extern "C"
