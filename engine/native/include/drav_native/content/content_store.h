#pragma once
// The content store: downloaded map packages staged under "Incoming" as "I.D.part" and published
// by a hard link into "Packages" as "I.oxmap" (I the identity, D the digest, each in lower-case
// hexadecimal). Every function takes a store context, checks its arguments, and answers a status:
// 0 success, 1 already published, -1 no usable root, -2 invalid argument, -3 input/output,
// -4 untrusted path, -5 mismatch, -6 conflicting published file, -7 a file above 16 MiB,
// -8 capacity, -10 cancelled. Nothing below the root is looked at through a path that is opened
// afterwards: the folders are opened without following links and every check is made on the
// opened descriptor.

#include "drav_entry_abi/abi_v1.h"

#include <cstddef>
#include <cstdint>

namespace drav_native {

inline constexpr std::size_t kContentStorePathBytes = 4096;

// The context of every store function. The commit worker and each store writer begin with one.
struct ContentStoreContext {
    char root[kContentStorePathBytes];      // NUL-terminated; empty when the store has no root
    void* cancel_context;                   // handed to `cancel`
    drav_entry_abi::HostCancelFnV1 cancel;  // may be null; non-zero cancels
};

}  // namespace drav_native

extern "C" {

// 0 stage ready with the bytes already staged in `out_staged`; 1 published (out = total).
std::int32_t dravProductApplicationHostOpenContentStageV1(void* context,
                                                          const std::uint8_t* identity,
                                                          const std::uint8_t* digest,
                                                          std::uint64_t total,
                                                          std::uint64_t* out_staged);
// Appends 1 to 65,536 bytes at exactly the staged size and flushes them; out = offset + length.
std::int32_t dravProductApplicationHostAppendContentStageV1(
    void* context, const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t total,
    std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length, std::uint64_t* out_size);
// The whole file of an area (1 staged, 2 published), verified, into a buffer of exactly total.
std::int32_t dravProductApplicationHostReadContentStoreV1(
    void* context, const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t total,
    std::uint32_t area, std::uint8_t* buffer, std::uint64_t buffer_length,
    std::uint64_t* out_length);
// 0 published; 1 an identical package was already there.
std::int32_t dravProductApplicationHostCommitContentStageV1(void* context,
                                                            const std::uint8_t* identity,
                                                            const std::uint8_t* digest,
                                                            std::uint64_t total);
std::int32_t dravProductApplicationHostDiscardContentStageV1(void* context,
                                                             const std::uint8_t* identity,
                                                             const std::uint8_t* digest,
                                                             std::uint64_t total);
// 1 to 65,536 bytes from `offset` of an area, without a digest check.
std::int32_t dravProductApplicationHostReadContentStoreRangeV1(
    void* context, const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t total,
    std::uint32_t area, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length);

// The root normalised: blanks trimmed, backslashes turned into slashes, trailing slashes removed
// (a root of only slashes becomes "/"). 1 copied into `out` (4096 bytes), 0 when nothing usable
// is left or it is longer than 4095 characters.
std::int32_t contentStoreCopyRoot(const char* root, char* out);

}  // extern "C"
