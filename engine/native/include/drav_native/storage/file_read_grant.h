#pragma once
// File read grants: a small record that lets the product read one whole file later, possibly on
// a worker thread, with cancellation. The context is the host's heap copy of the full path; it
// never changes, so reads may run on any thread and at the same time; destroy comes last.
// Result codes: 0 read, 1 no such file, 2 buffer too small (or path too long), 3 input/output,
// 4 invalid arguments, 5 cancelled.

#include "drav_entry_abi/abi_v1.h"

#include <cstdint>

extern "C" {

// Fills `grant` for `path`; a relative path is joined to the working directory of this moment.
// 0 created, 2 allocation failure or path too long, 3 working directory unavailable, 4 invalid
// arguments (the grant is then all zero).
std::int32_t dravCreateFileReadGrantV1(const char* path, drav_entry_abi::RawFileReadGrantV1* grant);

// Reads the whole granted file. Only a regular file is read; the file must end where its size
// said when the reading started, else 3. Cancellation is asked before opening, before every chunk
// of at most 64 KiB and once after the last.
std::int32_t readGrantedFile(void* context, std::uint8_t* buffer, std::uint64_t capacity,
                             std::uint64_t* out_length, void* cancel_context,
                             drav_entry_abi::HostCancelFnV1 cancel);

// Frees the path copy.
void destroyFileGrant(void* context);

}  // extern "C"
