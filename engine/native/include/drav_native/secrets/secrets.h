#pragma once
// The secret source: the product names a secret "env:NAME" and the host reads it from the
// variable NAME or, when only NAME_FILE is set, from the file it names. A file is admitted only
// when it is an absolute path to a regular file of 1 to 4096 bytes owned by this process's
// effective user with no group or other permission bits, checked on the opened descriptor.
// The environment is read afresh at every call; nothing is kept and nothing is logged.
//
// Codes: 0 written, 1 not set, 2 the caller's buffer is too small (the length is still
// reported), 3 the value or its source is refused, 4 invalid argument.

#include "drav_entry_abi/service_records_v1.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// Purpose 1 general, 2 join ticket, 3 packet key. On any answer but 0 the buffer holds no
// secret bytes.
std::int32_t dravProductApplicationHostReadSecretV1(void* context, std::uint32_t purpose,
                                                    const char* reference,
                                                    std::uint32_t reference_length,
                                                    std::uint8_t* buffer, std::uint64_t capacity,
                                                    std::uint64_t* length_out);

// Trims blanks (tab, LF, VT, FF, CR, space) from both ends and copies the rest: 3 for nothing
// left, more than 4096 bytes, or a NUL, LF or CR inside; 2 when it does not fit; 0 copied.
std::int32_t publishSecret(const std::uint8_t* source, std::size_t source_length,
                           std::uint8_t* buffer, std::uint64_t capacity, std::uint64_t* length_out);

}  // extern "C"
