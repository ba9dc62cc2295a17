#pragma once
// The content store's file steps, shared by the store functions and the commit worker.

#include "../common/posix_file.h"
#include "drav_native/content/content_store.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace drav_native::content_store_detail {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kAlreadyPublished = 1;
inline constexpr std::int32_t kNoRoot = -1;
inline constexpr std::int32_t kInvalid = -2;
inline constexpr std::int32_t kIo = -3;
inline constexpr std::int32_t kUntrusted = -4;
inline constexpr std::int32_t kMismatch = -5;
inline constexpr std::int32_t kConflict = -6;
inline constexpr std::int32_t kTooLarge = -7;
inline constexpr std::int32_t kCapacity = -8;
inline constexpr std::int32_t kBusy = -9;
inline constexpr std::int32_t kCancelled = -10;

inline constexpr std::uint32_t kAreaStaged = 1;
inline constexpr std::uint32_t kAreaPublished = 2;

inline constexpr std::uint64_t kMaxPackageBytes = 16 * 1024 * 1024;

// A package total the store accepts: at least one byte, at most kMaxPackageBytes.
inline bool total_ok(std::uint64_t total) noexcept {
    return total >= 1 && total <= kMaxPackageBytes;
}

inline constexpr std::uint64_t kMaxPiece = 65536;
inline constexpr std::uint64_t kHashChunk = 8192;

using posix_file::Descriptor;

// A file opened below a store folder: the descriptor and its fstat, or why there is none.
struct Opened {
    Descriptor fd;
    int error = 0;             // errno of the open; ELOOP for a link or a non-regular file
    bool stat_failed = false;  // opened, but fstat failed
    struct stat info {};
};

// Opens `name` in `directory` without following a link and without waiting on a FIFO; anything
// but a regular file is closed again and reported as ELOOP.
Opened contentStoreOpenRegular(int directory, const char* name, int flags, mode_t mode) noexcept;

// Missing is 0; a link or a non-regular file -4; a failed deletion -3.
std::int32_t contentStoreRemoveRegular(int directory, const char* name) noexcept;

bool cancelled(const ContentStoreContext& context) noexcept;

// Reads the opened file whole in 8192-byte chunks, hashing it (and copying it into `buffer` when
// given), asking the cancellation function before each chunk; closes it. Size and digest must be
// the request's. A failure zeroes the buffer.
std::int32_t content_store_hash_opened(const ContentStoreContext& context, Opened& file,
                                       std::uint64_t total, const std::uint8_t* digest,
                                       std::uint8_t* buffer, std::uint64_t buffer_length) noexcept;

// Opens and verifies one store file: missing -5, any other open failure -4.
std::int32_t contentStoreReadAndHash(const ContentStoreContext& context, int directory,
                                     const char* name, std::uint64_t total,
                                     const std::uint8_t* digest, std::uint8_t* buffer,
                                     std::uint64_t buffer_length,
                                     std::uint64_t* out_length) noexcept;

// Zeroes the buffer (when there is one) and answers `status`.
std::int32_t fail_read(std::uint8_t* buffer, std::uint64_t length, std::int32_t status) noexcept;

}  // namespace drav_native::content_store_detail
