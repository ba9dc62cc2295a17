/*
 * Carries out a host's document requests: choosing, reading, writing and granting access by path.
 * Paths handed in by the host's callers go through take_path, which leaves a normalized,
 * terminated copy on the stack for the later steps. Reads and read grants pass that copy to
 * outside functions and translate the answers into document codes. Direct writes and granted
 * writers both end in writeSelectedPath, which fills a temporary file beside the target, syncs it
 * and renames it over the target. A granted writer owns a heap copy of its path, which lives until
 * destroyDocumentWriter frees it.
 */
#include "drav_native/documents/documents.h"

#include "drav_native/launch/content_bindings.h"
#include "drav_native/runtime/product_application_host.h"
#include "drav_native/storage/file_read_grant.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

// Shared by all writers in the process. Together with the process id it keeps their temporary
// names apart, even when two threads write the same path at once.
std::atomic<std::uint32_t> temporarySequence{0};

namespace {

using drav_entry_abi::HostCancelFnV1;
using drav_entry_abi::RawDocumentWriterV1;
using drav_entry_abi::RawFileReadGrantV1;
using drav_native::ProductApplicationHost;

// These checks tie each exported function to the entry ABI's pointer type, so a changed parameter
// on either side stops the build instead of breaking calls at run time.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostSelectDocumentV1),
                             drav_entry_abi::HostSelectDocumentFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadDocumentV1),
                             drav_entry_abi::HostReadDocumentFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostWriteDocumentAtomicV1),
                             drav_entry_abi::HostWriteDocumentAtomicFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostGrantDocumentReadV1),
                             drav_entry_abi::HostGrantDocumentReadFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostGrantDocumentWriteV1),
                             drav_entry_abi::HostGrantDocumentWriteFnV1>);
static_assert(std::is_same_v<decltype(&writeOwnedDocument), drav_entry_abi::HostDocumentWriteFnV1>);
static_assert(
    std::is_same_v<decltype(&destroyDocumentWriter), drav_entry_abi::HostDocumentReleaseFnV1>);
static_assert(std::is_same_v<decltype(&dravDocumentFilter), drav_native::DocumentFilterFnV1>);

constexpr std::int32_t kDocumentStatusOk = drav_entry_abi::kDocumentOk;
constexpr std::int32_t kDismissed = drav_entry_abi::kDocumentDismissedOrCancelled;
constexpr std::int32_t kDocumentStatusCancelled = drav_entry_abi::kDocumentDismissedOrCancelled;
constexpr std::int32_t kDocumentStatusInvalid = drav_entry_abi::kDocumentInvalid;
constexpr std::int32_t kDocumentStatusCapacity = drav_entry_abi::kDocumentCapacity;
constexpr std::int32_t kDocumentStatusIo = drav_entry_abi::kDocumentIo;

constexpr std::size_t kDocumentMaxPath = 4096;
constexpr std::size_t kPathBuffer = kDocumentMaxPath + 1;
// Room for the longest path plus the suffix: 4096 bytes, 10 for ".drav-tmp.", the process id, a
// dot, up to 10 sequence digits and the terminator.
constexpr std::size_t kMaxTemporaryName = 4160;
constexpr std::size_t kLabelBytes = 128;
constexpr std::size_t kSuffixBytes = 64;
constexpr std::size_t kMaxTitle = 128;
constexpr std::uint64_t kPieceBytes = 65536;

struct Filter {
    const char* suffix;
    const char* label;
};
// Kinds count from 1 in this order, so kind 2 is the "ship.json" entry at index 1. Reordering the
// rows changes what existing kind numbers mean.
constexpr Filter kFilters[] = {
    {"arena.json", "Dravmark Arena"},
    {"ship.json", "Dravmark Ship"},
    {"structure.json", "Dravmark Structure"},
    {"celestial.json", "Dravmark Celestial"},
};

// The unsigned cast matters: where char is signed, UTF-8 bytes from 128 up would be negative and
// count as control bytes.
bool document_has_control_byte(const char* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 32 || byte == 127) return true;
    }
    return false;
}

// The document path rule on a terminated copy: 1 to 4096 bytes without control bytes, "\" taken
// as "/", a leading "/" (a drive form is relative here), no ".." segment.
bool take_path(const char* path, std::uint32_t length, char (&copy)[kPathBuffer]) {
    if ((path == nullptr) != (length == 0) || length == 0 || length > kDocumentMaxPath ||
        document_has_control_byte(path, length))
        return false;
    std::memcpy(copy, path, length);
    copy[length] = '\0';
    // Runs before the segment check, so "/a\..\b" becomes "/a/../b" and is refused like any other
    // "..".
    std::replace(copy, copy + length, '\\', '/');
    if (copy[0] != '/') return false;
    // Walks the segments between slashes. "/a/../b" yields "", "a" and then "..", which fails;
    // "/a/..b" passes because only a whole segment counts. The last segment is compared before the
    // missing slash ends the loop.
    for (std::string_view rest(copy, length);;) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..") return false;
        if (slash == std::string_view::npos) return true;
        rest.remove_prefix(slash + 1);
    }
}

// A null function means the operation cannot be cancelled; otherwise a nonzero answer cancels.
bool document_cancelled(void* context, HostCancelFnV1 cancel) {
    return cancel != nullptr && cancel(context) != 0;
}

// write(2) of one piece, retried only when a signal interrupted it before anything was written.
bool write_piece(int fd, const std::uint8_t* bytes, std::size_t length) {
    for (;;) {
        const ssize_t wrote = ::write(fd, bytes, length);
        if (wrote < 0 && errno == EINTR) continue;
        // A short write counts as failure; the rest is not attempted, and the caller drops the
        // temporary file.
        return wrote >= 0 && static_cast<std::size_t>(wrote) == length;
    }
}

// Flushes the folder that holds `path`, so that the move itself reaches the disk.
bool sync_parent(const char* path) {
    const char* slash = std::strrchr(path, '/');
    char folder[kPathBuffer];
    // "/d/a.json" gives "/d", while "/a.json" keeps its one slash and gives "/". The path must
    // contain a slash, which take_path ensures by demanding a leading one.
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(folder, path, length);
    folder[length] = '\0';
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    // The close stands first in the condition so that the descriptor is released even when the
    // sync failed.
    return ::close(fd) == 0 && synced;
}

// The answer of a file read or a read grant (0 done, 2 too small, 4 invalid, anything else a
// failure) as a document code.
std::int32_t document_status(std::int32_t file_status) {
    switch (file_status) {
        case 0:
            return kDocumentStatusOk;
        case 2:
            return kDocumentStatusCapacity;
        case 4:
            return kDocumentStatusInvalid;
        default:
            return kDocumentStatusIo;
    }
}

const ProductApplicationHost* document_host_of(void* context) {
    return static_cast<const ProductApplicationHost*>(context);
}

}  // namespace

extern "C" std::int32_t dravDocumentFilter(void*, std::uint32_t kind, char* label,
                                           std::uint32_t label_capacity, char* suffix,
                                           std::uint32_t suffix_capacity) {
    // Kind 0 must be turned away here, because kind - 1 would wrap around to a huge index.
    if (kind < 1 || kind > std::size(kFilters)) return 0;
    const Filter& filter = kFilters[kind - 1];
    const std::size_t label_length = std::strlen(filter.label);
    const std::size_t suffix_length = std::strlen(filter.suffix);
    // Capacities include the terminator: "celestial.json" has 14 characters and needs 15. Both
    // sizes are checked before either copy, so a refusal leaves both buffers untouched.
    if (label == nullptr || suffix == nullptr || label_length + 1 > label_capacity ||
        suffix_length + 1 > suffix_capacity)
        return 0;
    std::memcpy(label, filter.label, label_length + 1);
    std::memcpy(suffix, filter.suffix, suffix_length + 1);
    return 1;
}

extern "C" std::int32_t dravProductApplicationHostSelectDocumentV1(
    void* context, std::uint32_t mode, std::uint32_t kind, const char* title,
    std::uint32_t title_length, const char* initial_name, std::uint32_t initial_name_length,
    char* out_path, std::uint32_t out_capacity, std::uint32_t* out_length) {
    // These values stay in force when the host binds no filter function; then a nonzero kind
    // passes without being looked up.
    char label[kLabelBytes] = "Documents";
    char suffix[kSuffixBytes] = "";
    const ProductApplicationHost* host = document_host_of(context);
    if (host == nullptr || kind == 0) return kDocumentStatusInvalid;
    if (host->bindings.document_filter != nullptr &&
        host->bindings.document_filter(host->bindings.document_context, kind, label, sizeof label,
                                       suffix, sizeof suffix) != 1)
        return kDocumentStatusInvalid;
    // strnlen reaching the full size means the filter left no terminator. That has to be ruled out
    // before strpbrk, which reads up to one. The suffix may not hold separators, wildcards,
    // semicolons or line breaks.
    if (::strnlen(label, sizeof label) == sizeof label ||
        ::strnlen(suffix, sizeof suffix) == sizeof suffix ||
        std::strpbrk(suffix, "/\\:*?;\r\n") != nullptr)
        return kDocumentStatusInvalid;
    if (out_path == nullptr || out_length == nullptr || out_capacity == 0 || title == nullptr ||
        title_length == 0 || title_length > kMaxTitle ||
        document_has_control_byte(title, title_length))
        return kDocumentStatusInvalid;
    // The initial name is optional, but pointer and length must agree: null goes with 0.
    if ((initial_name == nullptr) != (initial_name_length == 0) ||
        initial_name_length > kDocumentMaxPath ||
        (initial_name != nullptr && document_has_control_byte(initial_name, initial_name_length)))
        return kDocumentStatusInvalid;
    *out_length = 0;
    if (mode != 1 && mode != 2) return kDocumentStatusInvalid;
    // This platform shows no file dialog: every valid request is dismissed.
    return kDismissed;
}

extern "C" std::int32_t dravProductApplicationHostReadDocumentV1(void* context, const char* path,
                                                                 std::uint32_t path_length,
                                                                 std::uint8_t* buffer,
                                                                 std::uint64_t capacity,
                                                                 std::uint64_t* out_size) {
    char copy[kPathBuffer];
    if (context == nullptr || out_size == nullptr || !take_path(path, path_length, copy))
        return kDocumentStatusInvalid;
    *out_size = 0;
    const std::int32_t status =
        document_status(dravProductApplicationReadFileV1(copy, buffer, capacity, out_size));
    // Only an I/O failure clears the size again; with the other codes the caller sees whatever
    // size the read stored.
    if (status == kDocumentStatusIo) *out_size = 0;
    return status;
}

extern "C" std::int32_t dravProductApplicationHostWriteDocumentAtomicV1(void* context,
                                                                        const char* path,
                                                                        std::uint32_t path_length,
                                                                        const std::uint8_t* bytes,
                                                                        std::uint64_t byte_count) {
    char copy[kPathBuffer];
    if (context == nullptr || !take_path(path, path_length, copy)) return kDocumentStatusInvalid;
    return writeSelectedPath(copy, bytes, byte_count, nullptr, nullptr);
}

extern "C" std::int32_t dravProductApplicationHostGrantDocumentReadV1(void* context,
                                                                      const char* path,
                                                                      std::uint32_t path_length,
                                                                      RawFileReadGrantV1* grant) {
    if (grant == nullptr) return kDocumentStatusInvalid;
    // Cleared before the path is judged, so a refused request leaves a zeroed record rather than
    // the caller's old contents.
    std::memset(static_cast<void*>(grant), 0, sizeof *grant);
    char copy[kPathBuffer];
    if (context == nullptr || !take_path(path, path_length, copy)) return kDocumentStatusInvalid;
    return document_status(dravCreateFileReadGrantV1(copy, grant));
}

extern "C" std::int32_t dravProductApplicationHostGrantDocumentWriteV1(
    void* context, const char* path, std::uint32_t path_length, RawDocumentWriterV1* writer) {
    if (writer == nullptr) return kDocumentStatusInvalid;
    std::memset(static_cast<void*>(writer), 0, sizeof *writer);
    char copy[kPathBuffer];
    if (context == nullptr || !take_path(path, path_length, copy)) return kDocumentStatusInvalid;
    // The stack copy ends with this call, so the writer gets its own. It must come from the C
    // allocator because destroyDocumentWriter releases it with free.
    auto* owned = static_cast<char*>(std::calloc(1, kPathBuffer));
    if (owned == nullptr) return kDocumentStatusCapacity;
    std::memcpy(owned, copy, std::strlen(copy) + 1);
    *writer = {drav_entry_abi::kRecordVersion, sizeof *writer, owned, &writeOwnedDocument,
               &destroyDocumentWriter};
    return kDocumentStatusOk;
}

extern "C" std::int32_t writeOwnedDocument(void* context, const std::uint8_t* bytes,
                                           std::uint64_t byte_count, void* cancel_context,
                                           HostCancelFnV1 cancel) {
    // The context is the path stored by the grant. It is only read here, so the writer can be used
    // again until it is destroyed.
    if (context == nullptr) return kDocumentStatusInvalid;
    return writeSelectedPath(static_cast<const char*>(context), bytes, byte_count, cancel_context,
                             cancel);
}

extern "C" void destroyDocumentWriter(void* context) {
    // Afterwards the writer's context is dangling and must be neither written through nor
    // destroyed again.
    std::free(context);
}

extern "C" std::int32_t writeSelectedPath(const char* path, const std::uint8_t* bytes,
                                          std::uint64_t byte_count, void* cancel_context,
                                          HostCancelFnV1 cancel) {
    // Null bytes are accepted with a count of 0, which produces an empty file.
    if (path == nullptr || (bytes == nullptr && byte_count != 0)) return kDocumentStatusInvalid;
    const std::uint32_t sequence = temporarySequence.fetch_add(1) + 1;
    char temporary[kMaxTemporaryName];
    const int formed =
        std::snprintf(temporary, sizeof temporary, "%s.drav-tmp.%ld.%lu", path,
                      static_cast<long>(::getpid()), static_cast<unsigned long>(sequence));
    // snprintf returns the length it wanted to write, so a result of the buffer size or more means
    // a cut-off name.
    if (formed < 0 || static_cast<std::size_t>(formed) >= sizeof temporary)
        return kDocumentStatusInvalid;
    if (document_cancelled(cancel_context, cancel)) return kDocumentStatusCancelled;

    // Exclusive and without following a link, so nothing planted under the name is written.
    const int fd = ::open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Returns without unlinking: if the name already existed, that file belongs to someone else.
    if (fd < 0) return kDocumentStatusIo;
    // Pass false for open once close has been tried; a second close could hit a descriptor number
    // that another thread has since received.
    const auto abandon = [&](std::int32_t status, bool open) {
        if (open) ::close(fd);
        ::unlink(temporary);
        return status;
    };
    // Cancellation is asked before each piece of at most 65536 bytes: 150000 bytes go out as
    // 65536, 65536 and 18928.
    for (std::uint64_t done = 0; done < byte_count;) {
        if (document_cancelled(cancel_context, cancel))
            return abandon(kDocumentStatusCancelled, true);
        const std::uint64_t piece = std::min(kPieceBytes, byte_count - done);
        if (!write_piece(fd, bytes + done, static_cast<std::size_t>(piece)))
            return abandon(kDocumentStatusIo, true);
        done += piece;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the target
    // name on incomplete contents.
    const bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced) return abandon(kDocumentStatusIo, false);
    // Last point at which cancelling leaves the old target in place; the rename is not undone.
    if (document_cancelled(cancel_context, cancel)) return abandon(kDocumentStatusCancelled, false);
    // Replaces an existing target in one step, so readers find either the old file or the whole
    // new one.
    if (::rename(temporary, path) != 0) return abandon(kDocumentStatusIo, false);
    // An I/O code from here means the new file is already in place but its folder entry may not
    // survive a crash.
    return sync_parent(path) ? kDocumentStatusOk : kDocumentStatusIo;
}
