/*
 * Turns a path into a grant: a heap copy of the absolute path together with the functions that
 * read the file and free the copy. A relative path is resolved at creation, so a later change of
 * working directory does not redirect it. The file is not opened until a read, and each read opens
 * it afresh. Destroy the grant once, after its last read, because reads use the same path block.
 */
#include "drav_native/storage/file_read_grant.h"

#include "../common/posix_file.h"
#include "drav_native/storage/storage_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace {

using drav_entry_abi::HostCancelFnV1;
using drav_entry_abi::RawFileReadGrantV1;
namespace posix_file = drav_native::posix_file;
using posix_file::Descriptor;

static_assert(std::is_same_v<decltype(&readGrantedFile), drav_entry_abi::HostGrantReadFnV1>);
static_assert(std::is_same_v<decltype(&destroyFileGrant), drav_entry_abi::HostGrantDestroyFnV1>);

constexpr std::size_t kGrantPathBytes = drav_native::kStoragePathBytes;
constexpr std::uint64_t kChunkBytes = 65536;

// Drive forms and leading backslashes count as absolute too and are kept as given. "C:/x" passes,
// while "C:" alone is too short and is joined to the working directory. The path must not be
// empty.
bool absolute_path(const char* path, std::size_t length) {
    if (path[0] == '/' || path[0] == '\\') return true;
    return length > 2 && path[1] == ':' && (path[2] == '/' || path[2] == '\\');
}

// Without a callback the read cannot be cancelled.
bool grant_cancelled(void* context, HostCancelFnV1 cancel) {
    return cancel != nullptr && cancel(context) != 0;
}

}  // namespace

extern "C" std::int32_t dravCreateFileReadGrantV1(const char* path, RawFileReadGrantV1* grant) {
    if (grant == nullptr) return 4;
    // Clearing comes before the other checks, so a failed call leaves null functions and a null
    // context.
    std::memset(static_cast<void*>(grant), 0, sizeof *grant);
    if (path == nullptr || path[0] == '\0') return 4;
    const std::size_t length = ::strnlen(path, kGrantPathBytes);
    // The scan stops at the limit, and a path that fills it has no room for its NUL.
    if (length >= kGrantPathBytes) return 4;

    // The zero fill supplies the terminator for both copies below.
    auto* copy = static_cast<char*>(std::calloc(1, kGrantPathBytes));
    if (copy == nullptr) return 2;
    if (absolute_path(path, length)) {
        std::memcpy(copy, path, length);
    } else {
        char directory[kGrantPathBytes];
        if (::getcwd(directory, sizeof directory) == nullptr) {
            std::free(copy);
            return 3;
        }
        const std::size_t directory_length = std::strlen(directory);
        // Counts the slash and keeps the last byte free for the NUL.
        if (directory_length + 1 + length > kGrantPathBytes - 1) {
            std::free(copy);
            return 2;
        }
        std::memcpy(copy, directory, directory_length);
        copy[directory_length] = '/';
        std::memcpy(copy + directory_length + 1, path, length);
    }
    grant->version = drav_entry_abi::kRecordVersion;
    grant->size = sizeof *grant;
    // From here the grant owns the block, and destroyFileGrant frees it.
    grant->context = copy;
    grant->read = &readGrantedFile;
    grant->destroy = &destroyFileGrant;
    return 0;
}

extern "C" std::int32_t readGrantedFile(void* context, std::uint8_t* buffer, std::uint64_t capacity,
                                        std::uint64_t* out_length, void* cancel_context,
                                        HostCancelFnV1 cancel) {
    if (context == nullptr || out_length == nullptr || (buffer == nullptr && capacity != 0))
        return 4;
    *out_length = 0;
    if (grant_cancelled(cancel_context, cancel)) return 5;

    // Non-blocking, so that a FIFO in the file's place is refused instead of waited on.
    const Descriptor file(
        ::open(static_cast<const char*>(context), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // Code 1 means that the file is missing; other open errors give 3.
    if (file.get() < 0) return errno == ENOENT || errno == ENOTDIR ? 1 : 3;
    struct stat info {};
    // Asking the descriptor and not the path ensures that the file checked is the file read.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) return 3;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    *out_length = size;
    // The size is reported before this test, so a call with capacity 0 learns it together with
    // code 2.
    if (capacity < size) return 2;

    // Reading in chunks lets a cancel request take effect between them. A file of 150000 bytes is
    // read as 65536, 65536 and 18928.
    for (std::uint64_t done = 0; done < size;) {
        if (grant_cancelled(cancel_context, cancel)) {
            *out_length = 0;
            return 5;
        }
        const std::uint64_t chunk = std::min(kChunkBytes, size - done);
        // A short read means an error or a file that shrank. The length goes back to 0, though the
        // buffer may already hold earlier chunks.
        if (posix_file::read_full(file.get(), buffer + done, chunk) !=
            static_cast<std::int64_t>(chunk)) {
            *out_length = 0;
            return 3;
        }
        done += chunk;
    }
    if (grant_cancelled(cancel_context, cancel)) {
        *out_length = 0;
        return 5;
    }
    // The file must end where its size said: a file that grew meanwhile is not handed out cut.
    if (!posix_file::at_end(file.get())) {
        *out_length = 0;
        return 3;
    }
    return 0;
}

extern "C" void destroyFileGrant(void* context) {
    std::free(context);
}
