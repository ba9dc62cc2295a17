/*
 * Publishes a set of files as one directory under an artifact root, named by a namespace and the
 * hex of a caller-given digest, and turns a locator back into a file path. The direct host call
 * and the acquired writer both end in bundlePublish, which checks the request, compares with an
 * existing bundle, or fills a hidden staging directory and renames it into place. That rename
 * makes the bundle appear under its final name in one step. A writer must be acquired before it
 * publishes and released afterwards; it works on its own copies of the root and the namespace.
 * Below the root, directories are opened one at a time from descriptors, without following links.
 */
#include "drav_native/bundles/artifact_bundles.h"

#include "../common/posix_file.h"
#include "../content/content_text.h"
#include "bundle_steps.h"
#include "drav_native/runtime/product_application_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>  // RENAME_NOREPLACE
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <type_traits>

// Shared by all publications in the process. It holds the last number handed out, so the first is
// 1, and 0 stays free to mean that none is left.
std::atomic<std::uint32_t> bundleTemporarySequence{0};

namespace {

using drav_entry_abi::HostCancelFnV1;
using drav_entry_abi::RawArtifactBundleEntryV1;
using drav_entry_abi::RawArtifactBundleWriterV1;
using drav_native::BundleCancel;
namespace posix_file = drav_native::posix_file;
using posix_file::Descriptor;

// These four checks stop the build when an exported function and the function type that the ABI
// header declares for it drift apart.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPublishArtifactBundleV1),
                             drav_entry_abi::HostPublishArtifactBundleFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostAcquireArtifactBundleWriterV1),
                             drav_entry_abi::HostAcquireArtifactBundleWriterFnV1>);
static_assert(std::is_same_v<decltype(&bundleWriterPublish),
                             drav_entry_abi::HostArtifactBundleWriterPublishFnV1>);
static_assert(std::is_same_v<decltype(&bundleWriterRelease),
                             drav_entry_abi::HostArtifactBundleWriterReleaseFnV1>);

constexpr std::int32_t kOk = drav_entry_abi::kBundleOk;
constexpr std::int32_t kNoRoot = drav_entry_abi::kBundleNoRoot;
constexpr std::int32_t kInvalid = drav_entry_abi::kBundleInvalid;
// Covers more than the locator buffer: paths that do not fit, an exhausted staging sequence and a
// failed allocation are answered with it too.
constexpr std::int32_t kCapacity = drav_entry_abi::kBundleCapacity;
constexpr std::int32_t kConflict = drav_entry_abi::kBundleConflict;
constexpr std::int32_t kIo = drav_entry_abi::kBundleIo;
constexpr std::int32_t kCancelled = drav_entry_abi::kBundleCancelled;

// Counts the terminator, so the longest usable root has 4095 bytes.
constexpr std::size_t kPathBytes = 4096;
constexpr std::size_t kMaxNamespace = 32;
constexpr std::size_t kMaxRelative = 160;
constexpr std::uint32_t kMaxEntries = 32;
// The limit for all entries of one bundle together, 67108864 bytes, not for each file.
constexpr std::uint64_t kMaxTotal = 64ull * 1024 * 1024;
constexpr std::size_t kDigestBytes = 32;
constexpr std::size_t kHexBytes = 64;
static_assert(kHexBytes == drav_native::content_text::kHashHexLength);
// Bounds how much is written between two questions to the cancellation function.
constexpr std::uint64_t kWritePiece = 65536;
constexpr mode_t kDirectoryMode = 0700;
constexpr std::string_view kLocatorPrefix = "generated/";

// The writer's context: copies of the root and of the namespace.
struct WriterContext {
    // Both arrays are terminated because the context is allocated zeroed and the copied lengths
    // stay below the array sizes.
    char root[kPathBytes];
    char bundle_namespace[kMaxNamespace + 1];
};
// 4096 bytes of root plus 32 + 1 of namespace; char arrays need no padding.
static_assert(sizeof(WriterContext) == 4129);

// The text need not be terminated, hence the explicit length. With neither '.' nor '/' allowed, a
// namespace is always exactly one directory level and can never be "..".
bool valid_namespace(const char* text, std::size_t length) {
    if (text == nullptr || length == 0 || length > kMaxNamespace) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

// Creates each missing directory of the absolute root; every component must be a directory.
// The folders above the root may be reached through links. Its descriptor, or invalid.
Descriptor open_root(const char* root) {
    if (!posix_file::make_directories(root, kDirectoryMode)) return Descriptor();
    // O_NOFOLLOW is left out here on purpose of the rule above: links are accepted up to and
    // including the root, and refused from the namespace down.
    return Descriptor(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// The directory that holds the last segment of `relative` below `base`, reached without links,
// created on the way when `create` is set; `name` points at that last segment.
Descriptor open_parent(int base, const char* relative, bool create, const char*& name) {
    // Starts from a duplicate, so the result can be closed without touching the caller's `base`.
    // For a path without a slash the duplicate itself is the answer.
    Descriptor current(::fcntl(base, F_DUPFD_CLOEXEC, 0));
    // The copy into this buffer is not checked against its size: `relative` must have passed
    // bundleCopyRelativePath, which limits it to 160 bytes.
    char segment[kMaxRelative + 1];
    const char* rest = relative;
    // For "a/b/c.txt" the loop opens "a", then "b" inside it, and leaves `name` at "c.txt".
    for (const char* slash = std::strchr(rest, '/'); slash != nullptr;
         slash = std::strchr(rest, '/')) {
        // A failed step shows up here on the next round, or in the returned descriptor after the
        // last one. On this early return `name` has not been set, so callers test the descriptor
        // first.
        if (!current.valid()) return current;
        const auto length = static_cast<std::size_t>(slash - rest);
        std::memcpy(segment, rest, length);
        segment[length] = '\0';
        const int next =
            create
                ? drav_native::bundleEnsureSafeDirectory(current.get(), segment, false)
                : ::openat(current.get(), segment, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        current = Descriptor(next);
        rest = slash + 1;
    }
    name = rest;
    return current;
}

// The bytes in pieces of 64 KiB, the cancellation asked before each piece and once more after
// the last.
bool write_pieces(int fd, const std::uint8_t* bytes, std::uint64_t length, BundleCancel* cancel) {
    // A length of 150000 gives pieces of 65536, 65536 and 18928 bytes, with four cancellation
    // checks in total. False means either a failed write or a cancellation; the caller asks the
    // cancellation again to tell them apart.
    for (std::uint64_t done = 0; done < length;) {
        if (cancel != nullptr && cancel->check()) return false;
        const std::uint64_t piece = std::min(kWritePiece, length - done);
        if (!posix_file::write_all(fd, bytes + done, piece)) return false;
        done += piece;
    }
    return cancel == nullptr || !cancel->check();
}

// One file of the bundle inside the staging directory.
bool write_entry(int staging_fd, const char* relative, const std::uint8_t* bytes,
                 std::uint64_t length, BundleCancel* cancel) {
    const char* name = nullptr;
    Descriptor folder = open_parent(staging_fd, relative, true, name);
    if (!folder.valid()) return false;
    // Exclusive and without following: whatever already holds the name is refused.
    Descriptor file(
        ::openat(folder.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.valid()) return false;
    struct stat info {};
    // The file is flushed only after all its bytes are written, and a failure at any point skips
    // the remaining steps.
    bool ok = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) &&
              write_pieces(file.get(), bytes, length, cancel) && ::fsync(file.get()) == 0;
    // The close stands on the left so that it runs even after a failure, and an error it reports
    // still fails the entry.
    ok = file.close() && ok;
    // Flushing the file does not cover its name; the folder that lists it has to be flushed as
    // well.
    ok = ok && ::fsync(folder.get()) == 0;
    // Removes only the partial file. Folders made on the way stay until the caller drops the whole
    // staging tree.
    if (!ok) ::unlinkat(folder.get(), name, 0);
    return ok;
}

// Every entry equal to its file in the bundle directory `name` below `ns_fd`.
bool bundle_equals(int ns_fd, const char* name, const RawArtifactBundleEntryV1* entries,
                   const char (*paths)[kMaxRelative + 1], std::uint32_t count,
                   BundleCancel* cancel) {
    const Descriptor bundle(::openat(ns_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!bundle.valid()) return false;
    // The paths are the checked, terminated copies in `paths`, not the raw pointers in the
    // entries; both arrays share the same index.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!drav_native::bundleFileEquals(bundle.get(), paths[i], entries[i].data,
                                           entries[i].data_length, cancel))
            return false;
    return true;
}

// The next staging number, or 0 once the sequence is exhausted.
std::uint32_t next_sequence() {
    // A failed exchange reloads `current`, so the exhaustion test runs again on the fresh value
    // and the counter cannot wrap. The last number given is 4294967295; after that the answer is
    // 0.
    std::uint32_t current = bundleTemporarySequence.load();
    do {
        if (current == UINT32_MAX) return 0;
    } while (!bundleTemporarySequence.compare_exchange_weak(current, current + 1));
    return current + 1;
}

// Also used after a failed step to tell a cancellation from an I/O error or a conflict, which
// works because a positive answer sticks in the BundleCancel.
bool cancelled_now(BundleCancel* cancel) {
    return cancel != nullptr && cancel->check();
}

// Writes no terminator: the reader must use the reported length. The caller has already compared
// the length with the capacity.
std::int32_t publish_locator(const char* locator_text, std::size_t length, char* locator,
                             std::uint32_t* out_length) {
    std::memcpy(locator, locator_text, length);
    *out_length = static_cast<std::uint32_t>(length);
    return kOk;
}

}  // namespace

namespace drav_native {

// The flag is tested first, so a cancelled state answers without calling out. Without a function
// the state is never cancelled unless the flag was set beforehand.
bool BundleCancel::check() noexcept {
    if (cancelled != 0) return true;
    if (function != nullptr && function(context) != 0) cancelled = 1;
    return cancelled != 0;
}

bool bundleCopyRelativePath(char* destination, std::size_t capacity, const char* path,
                            std::uint32_t length) {
    // `length >= capacity` keeps one byte for the terminator. The destination is written only
    // after every check has passed.
    if (destination == nullptr || path == nullptr || length == 0 || length > kMaxRelative ||
        length >= capacity)
        return false;
    const std::string_view text(path, length);
    if (text.front() == '/' || text.back() == '/') return false;
    for (const char c : text) {
        // Where char is signed, bytes from 128 up would be negative and fall below 32; the cast
        // lets UTF-8 names through. A zero byte is refused here, so the later string comparisons
        // see the whole path.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte == 127 || c == '\\') return false;
    }
    // Takes one segment per round. "a//b" yields "a" and then an empty segment, which is refused;
    // without a further slash, substr takes the whole remainder and the loop ends after checking
    // it.
    for (std::string_view rest = text;;) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        if (segment.empty() || segment == "." || segment == "..") return false;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    std::memcpy(destination, path, length);
    destination[length] = '\0';
    return true;
}

int bundleEnsureSafeDirectory(int parent_fd, const char* name, bool require_new) {
    // Creating first and accepting EEXIST leaves no gap between a test and the creation, so two
    // publishers may both ask for the same namespace directory and both get it.
    if (::mkdirat(parent_fd, name, kDirectoryMode) != 0 && (errno != EEXIST || require_new))
        return -1;
    // A link or anything but a directory under the name fails here.
    return ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool bundleRemoveTree(int parent_fd, const char* name) {
    struct stat info {};
    // The entry itself is examined, not what a link points to, so the type tests below see a link
    // as a link.
    if (::fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISREG(info.st_mode)) return ::unlinkat(parent_fd, name, 0) == 0;
    if (!S_ISDIR(info.st_mode)) return false;  // links included: never followed or removed
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // On success the stream owns `fd` and closedir closes it; the explicit close is needed only
    // when fdopendir fails.
    DIR* folder = ::fdopendir(fd);
    if (folder == nullptr) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(folder)) {
        // Without this skip the recursion would enter the directory itself again and climb into
        // its parent.
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        // The call stands before `&& ok`, so one entry that cannot be removed does not keep the
        // others from being tried.
        ok = bundleRemoveTree(::dirfd(folder), entry->d_name) && ok;
    }
    ::closedir(folder);
    return ok && ::unlinkat(parent_fd, name, AT_REMOVEDIR) == 0;
}

bool bundleFileEquals(int bundle_fd, const char* relative, const std::uint8_t* bytes,
                      std::uint64_t length, BundleCancel* cancel) {
    const char* name = nullptr;
    // Opened without creation: a comparison leaves the disk as it is, and a missing folder simply
    // means "different".
    const Descriptor folder = open_parent(bundle_fd, relative, false, name);
    if (!folder.valid()) return false;
    // Non-blocking, so that a FIFO planted under the name cannot hold the open.
    Descriptor file(::openat(folder.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return false;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    // Adapts the cancellation to a plain callback with a state pointer. The lambda captures
    // nothing, so the unary plus below can turn it into a function pointer, giving the conditional
    // a common type with nullptr.
    const auto stop = [](void* state) { return static_cast<BundleCancel*>(state)->check(); };
    if (!posix_file::read_equals(file.get(), bytes, length, cancel != nullptr ? +stop : nullptr,
                                 cancel))
        return false;
    return file.close();
}

std::int32_t bundlePublish(const char* root, const char* bundle_namespace,
                           std::uint32_t namespace_length, const std::uint8_t* digest,
                           const RawArtifactBundleEntryV1* entries, std::uint32_t entry_count,
                           char* locator, std::uint32_t locator_capacity,
                           std::uint32_t* out_locator_length, BundleCancel* cancel) {
    // 1. The request, before anything is written.
    if (root == nullptr || digest == nullptr || locator == nullptr ||
        out_locator_length == nullptr || locator_capacity == 0)
        return kInvalid;
    // A digest of 32 zero bytes counts as not given.
    if (std::all_of(digest, digest + kDigestBytes, [](std::uint8_t b) { return b == 0; }))
        return kInvalid;
    if (!valid_namespace(bundle_namespace, namespace_length)) return kInvalid;
    if (entries == nullptr || entry_count < 1 || entry_count > kMaxEntries) return kInvalid;
    // Holds terminated copies of all paths; every later step reads these, since the raw entry
    // paths carry only a length.
    char paths[kMaxEntries][kMaxRelative + 1];
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < entry_count; ++i) {
        const RawArtifactBundleEntryV1& entry = entries[i];
        // The size test subtracts instead of adding: `total` never exceeds the limit, so the
        // difference cannot wrap, whereas a huge length added to `total` could. With 60 MiB
        // collected, an entry of 5 MiB exceeds the remaining 4 MiB and is refused.
        if (entry.reserved != 0 || entry.data == nullptr || entry.data_length < 1 ||
            !bundleCopyRelativePath(paths[i], sizeof paths[i], entry.path, entry.path_length) ||
            entry.data_length > kMaxTotal - total)
            return kInvalid;
        total += entry.data_length;
        // Compares exact bytes, so "a.txt" and "A.txt" are two entries. A repeated path would
        // otherwise fail later at the exclusive open and be reported as kIo.
        for (std::uint32_t earlier = 0; earlier < i; ++earlier)
            if (std::strcmp(paths[earlier], paths[i]) == 0) return kInvalid;
    }

    // 2. The locator, before the disk is touched.
    *out_locator_length = 0;
    char ns[kMaxNamespace + 1];
    std::memcpy(ns, bundle_namespace, namespace_length);
    ns[namespace_length] = '\0';
    char hex[kHexBytes + 1];
    drav_native::content_text::write_hex(digest, kDigestBytes, hex);
    // Room for the longest form: 10 + 32 + 1 + 64 characters and a terminator, 108 bytes. The
    // namespace "maps" gives 10 + 4 + 1 + 64 = 79 characters, and a capacity of exactly 79 is
    // enough because the caller's copy has no terminator.
    char locator_text[kLocatorPrefix.size() + kMaxNamespace + 1 + kHexBytes + 1];
    const int locator_length =
        std::snprintf(locator_text, sizeof locator_text, "generated/%s/%s", ns, hex);
    if (locator_length < 0 || static_cast<std::uint32_t>(locator_length) > locator_capacity)
        return kCapacity;
    const auto locator_size = static_cast<std::size_t>(locator_length);

    // 3 to 5.
    if (cancelled_now(cancel)) return kCancelled;
    // Reported only after the request and the capacity have been checked, so a malformed request
    // gets kInvalid even when no root is set.
    if (root[0] == '\0') return kNoRoot;
    char ns_path[kPathBytes];
    char bundle_path[kPathBytes];
    if (!posix_file::join_path(ns_path, sizeof ns_path, root, ns) ||
        !posix_file::join_path(bundle_path, sizeof bundle_path, ns_path, hex))
        return kCapacity;

    // 6 and 7. A drive form is relative on this platform.
    if (::strnlen(root, kPathBytes) >= kPathBytes || root[0] != '/') return kIo;
    const Descriptor root_fd = open_root(root);
    if (!root_fd.valid()) return kIo;
    const Descriptor ns_fd(drav_native::bundleEnsureSafeDirectory(root_fd.get(), ns, false));
    if (!ns_fd.valid()) return kIo;

    // 8. An existing bundle directory is compared, never replaced.
    struct stat info {};
    if (::fstatat(ns_fd.get(), hex, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        // Something other than a directory, a link included, already holds the name.
        if (!S_ISDIR(info.st_mode)) return kConflict;
        if (bundle_equals(ns_fd.get(), hex, entries, paths, entry_count, cancel))
            return publish_locator(locator_text, locator_size, locator, out_locator_length);
        // A cancellation also ends the comparison as "different", so it has to be ruled out before
        // the answer is a conflict.
        return cancelled_now(cancel) ? kCancelled : kConflict;
    }
    // errno still belongs to the fstatat above; a call placed in between could overwrite it. Only
    // a missing name leads on to a new bundle.
    if (errno != ENOENT) return kIo;

    // 9. The staging directory, new.
    const std::uint32_t sequence = next_sequence();
    if (sequence == 0) return kCapacity;
    // The process id keeps publishers in different processes apart and the sequence those within
    // one process. The name lies in the namespace directory, next to the final one, so the rename
    // stays within one parent.
    char staging[kHexBytes + 64];
    char staging_path[kPathBytes];
    const int formed =
        std::snprintf(staging, sizeof staging, ".%s.tmp.%ld.%lu", hex,
                      static_cast<long>(::getpid()), static_cast<unsigned long>(sequence));
    if (formed < 0 || static_cast<std::size_t>(formed) >= sizeof staging ||
        !posix_file::join_path(staging_path, sizeof staging_path, ns_path, staging))
        return kCapacity;
    // Must be new: a directory left behind under the same name by an earlier process with the same
    // id gives kIo instead of being mixed into this bundle.
    Descriptor staging_fd(drav_native::bundleEnsureSafeDirectory(ns_fd.get(), staging, true));
    if (!staging_fd.valid()) return kIo;
    // The common way out once the staging directory exists. It closes the descriptor, removes the
    // tree and hands back the given status, whatever the removal answered.
    const auto abandon = [&](std::int32_t status) {
        staging_fd.reset();
        bundleRemoveTree(ns_fd.get(), staging);
        return status;
    };

    // 10 and 11.
    for (std::uint32_t i = 0; i < entry_count; ++i)
        if (!write_entry(staging_fd.get(), paths[i], entries[i].data, entries[i].data_length,
                         cancel))
            return abandon(cancelled_now(cancel) ? kCancelled : kIo);
    // Asked once more before the flush and the rename, which run without asking again.
    if (cancelled_now(cancel)) return abandon(kCancelled);
    if (::fsync(staging_fd.get()) != 0) return abandon(kIo);
    // The staging tree is complete; from here on it is addressed by name below the namespace
    // descriptor.
    staging_fd.reset();

    // 12. Never onto an existing name: a plain rename would replace an empty directory.
    if (::syscall(SYS_renameat2, ns_fd.get(), staging, ns_fd.get(), hex, RENAME_NOREPLACE) == 0) {
        ::fsync(ns_fd.get());
        return publish_locator(locator_text, locator_size, locator, out_locator_length);
    }

    // 13. Another publisher may have won with the same bundle.
    if (::fstatat(ns_fd.get(), hex, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return abandon(cancelled_now(cancel) ? kCancelled : kIo);
    // `info` now describes whatever holds the final name. An equal directory is as good as our
    // own, so the staging copy is dropped and the same locator is returned as if the rename had
    // succeeded.
    if (S_ISDIR(info.st_mode) &&
        bundle_equals(ns_fd.get(), hex, entries, paths, entry_count, cancel)) {
        abandon(kOk);
        return publish_locator(locator_text, locator_size, locator, out_locator_length);
    }
    // The status is worked out before abandon runs, so the answer reflects the comparison and not
    // the clean-up.
    return abandon(cancelled_now(cancel) ? kCancelled : kConflict);
}

}  // namespace drav_native

extern "C" std::int32_t dravProductApplicationHostPublishArtifactBundleV1(
    void* context, const char* bundle_namespace, std::uint32_t namespace_length,
    const std::uint8_t* digest, const RawArtifactBundleEntryV1* entries, std::uint32_t entry_count,
    char* locator, std::uint32_t locator_capacity, std::uint32_t* out_locator_length) {
    // `context` must point at a ProductApplicationHost; the cast cannot check that.
    const auto* host = static_cast<const drav_native::ProductApplicationHost*>(context);
    if (host == nullptr) return kInvalid;
    return drav_native::bundlePublish(host->artifacts_path, bundle_namespace, namespace_length,
                                      digest, entries, entry_count, locator, locator_capacity,
                                      out_locator_length, nullptr);
}

extern "C" std::int32_t dravProductApplicationHostAcquireArtifactBundleWriterV1(
    void* context, const char* bundle_namespace, std::uint32_t namespace_length,
    RawArtifactBundleWriterV1* writer) {
    if (writer == nullptr) return kInvalid;
    // Cleared before the other checks, so every later failure leaves the caller a record of zeros
    // with no context or functions to call.
    std::memset(static_cast<void*>(writer), 0, sizeof *writer);
    const auto* host = static_cast<const drav_native::ProductApplicationHost*>(context);
    if (host == nullptr) return kInvalid;
    // Here the missing root is reported before the namespace is examined, unlike in bundlePublish.
    if (host->artifacts_path[0] == '\0') return kNoRoot;
    if (!valid_namespace(bundle_namespace, namespace_length)) return kInvalid;
    const std::size_t root_length = ::strnlen(host->artifacts_path, kPathBytes);
    if (root_length >= kPathBytes) return kCapacity;
    // Ownership passes to the caller inside `writer` and ends with bundleWriterRelease. The zeroed
    // memory supplies the terminators for the two copies below.
    auto* owned = static_cast<WriterContext*>(std::calloc(1, sizeof(WriterContext)));
    if (owned == nullptr) return kCapacity;
    std::memcpy(owned->root, host->artifacts_path, root_length);
    std::memcpy(owned->bundle_namespace, bundle_namespace, namespace_length);
    *writer = {drav_entry_abi::kRecordVersion, sizeof *writer, owned, &bundleWriterPublish,
               &bundleWriterRelease};
    return kOk;
}

extern "C" std::int32_t bundleWriterPublish(
    void* context, const char* bundle_namespace, std::uint32_t namespace_length,
    const std::uint8_t* digest, const RawArtifactBundleEntryV1* entries, std::uint32_t entry_count,
    char* locator, std::uint32_t locator_capacity, std::uint32_t* out_locator_length,
    void* cancel_context, HostCancelFnV1 cancel) {
    // A writer serves only the namespace it was acquired for. Lengths are compared first, so
    // memcmp stays inside both texts.
    const auto* owned = static_cast<const WriterContext*>(context);
    if (owned == nullptr || bundle_namespace == nullptr ||
        namespace_length != std::strlen(owned->bundle_namespace) ||
        std::memcmp(bundle_namespace, owned->bundle_namespace, namespace_length) != 0)
        return kInvalid;
    // Made anew for each call, so a cancelled publication does not affect the writer's next one. A
    // null `cancel` means the publication cannot be cancelled.
    BundleCancel state{0, cancel_context, cancel};
    return drav_native::bundlePublish(owned->root, bundle_namespace, namespace_length, digest,
                                      entries, entry_count, locator, locator_capacity,
                                      out_locator_length, &state);
}

// Counterpart of the calloc in the acquire call. A null context is allowed; afterwards neither the
// context nor any copy of the writer record may be used.
extern "C" void bundleWriterRelease(void* context) {
    std::free(context);
}

// Answers 1 with the path in `out_path`, or 0 with an empty string whenever the buffer is usable.
// It creates nothing on disk.
extern "C" std::int32_t dravProductApplicationHostResolveArtifactLocatorV1(const void* record,
                                                                           const char* locator,
                                                                           char* out_path,
                                                                           std::uint32_t out_size) {
    if (out_path != nullptr && out_size != 0) out_path[0] = '\0';
    if (record == nullptr || locator == nullptr || out_path == nullptr || out_size == 0) return 0;
    // `record` is read directly as the characters of the root, not as a host object like the
    // context of the other exported calls.
    const char* root = static_cast<const char*>(record);
    const std::size_t root_length = ::strnlen(root, kPathBytes);
    if (root_length == 0 || root_length >= kPathBytes || root[0] != '/') return 0;

    // generated/<namespace>/<hex>/<relative path>
    std::string_view text(locator, ::strnlen(locator, kPathBytes + 1));
    // The scan reads at most 4097 bytes, one beyond the limit, which is enough to recognise a
    // locator that is too long.
    if (text.size() > kPathBytes || !text.starts_with(kLocatorPrefix)) return 0;
    // "generated/" belongs to the locator only: "generated/maps/<hex>/a.png" resolves to
    // "maps/<hex>/a.png" below the root.
    text.remove_prefix(kLocatorPrefix.size());
    const std::size_t ns_end = text.find('/');
    if (ns_end == std::string_view::npos || !valid_namespace(text.data(), ns_end)) return 0;
    char ns[kMaxNamespace + 1];
    std::memcpy(ns, text.data(), ns_end);
    ns[ns_end] = '\0';
    text.remove_prefix(ns_end + 1);
    // At least 65 bytes are required first, which makes the slice of 64 and the look at index 64
    // valid.
    if (text.size() < kHexBytes + 1 ||
        !drav_native::content_text::is_hash_hex(text.substr(0, kHexBytes)) ||
        text[kHexBytes] != '/')
        return 0;
    char hex[kHexBytes + 1];
    std::memcpy(hex, text.data(), kHexBytes);
    hex[kHexBytes] = '\0';
    text.remove_prefix(kHexBytes + 1);
    char relative[kMaxRelative + 1];
    // The size is limited before it is narrowed to 32 bits. An empty remainder is refused by the
    // copy, so the locator returned by a publication resolves only once "/" and an entry's path
    // are appended.
    if (text.size() > kMaxRelative ||
        !drav_native::bundleCopyRelativePath(relative, sizeof relative, text.data(),
                                             static_cast<std::uint32_t>(text.size())))
        return 0;

    char ns_path[kPathBytes];
    char bundle_path[kPathBytes];
    if (!posix_file::join_path(ns_path, sizeof ns_path, root, ns) ||
        !posix_file::join_path(bundle_path, sizeof bundle_path, ns_path, hex) ||
        !posix_file::join_path(out_path, out_size, bundle_path, relative)) {
        // Cleared again, since a failed join may have left text in the buffer.
        out_path[0] = '\0';
        return 0;
    }
    // The joined path is only text; existence is checked separately by opening level by level. A
    // failed level passes -1 on, so the chain needs just the one test at the end.
    const Descriptor root_fd(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const Descriptor ns_fd(
        root_fd.valid()
            ? ::openat(root_fd.get(), ns, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
            : -1);
    const Descriptor bundle_fd(
        ns_fd.valid() ? ::openat(ns_fd.get(), hex, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                      : -1);
    const char* name = nullptr;
    const Descriptor folder =
        bundle_fd.valid() ? open_parent(bundle_fd.get(), relative, false, name) : Descriptor();
    struct stat info {};
    // `name` is read only when `folder` is valid, because open_parent may leave it null. A link or
    // a directory under the last name does not resolve.
    if (!folder.valid() || ::fstatat(folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        out_path[0] = '\0';
        return 0;
    }
    return 1;
}
