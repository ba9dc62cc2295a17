// The content store on disk. Every operation normalises the root, derives its paths, walks the
// root's folders from "/" or the working directory (creating what is missing), then opens
// "Incoming" and "Packages" with O_NOFOLLOW and does everything below them relative to those
// descriptors. Files are opened with O_NOFOLLOW | O_NONBLOCK and judged by fstat on the opened
// descriptor, so that no link or FIFO swapped in between a check and an open is ever followed.

#include "drav_native/content/content_store.h"

#include "content_text.h"
#include "drav_native/content/host_sha256.h"
#include "store_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace drav_native::content_store_detail {

// Failure leaves fd invalid with either error or stat_failed set. The two are kept apart because a
// failed fstat says nothing about what the name refers to, and callers answer it with kIo instead
// of kUntrusted or kMismatch. On success info describes the opened file itself, so callers take
// size, times and inode from it without a second lookup by name.
Opened contentStoreOpenRegular(int directory, const char* name, int flags, mode_t mode) noexcept {
    Opened opened;
    // O_NONBLOCK: a FIFO in a file's place opens at once (or fails) instead of waiting for a
    // peer; it is then refused below like anything else that is not a regular file.
    const int fd = ::openat(directory, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    if (fd < 0) {
        opened.error = errno;
        return opened;
    }
    opened.fd.reset(fd);
    if (::fstat(fd, &opened.info) != 0) {
        opened.fd.reset();
        opened.stat_failed = true;
        return opened;
    }
    if (!S_ISREG(opened.info.st_mode)) {
        opened.fd.reset();
        // ELOOP is also the error O_NOFOLLOW gives for a link, so callers treat a link, a folder
        // and a FIFO alike by testing this one value.
        opened.error = ELOOP;
    }
    return opened;
}

// Removal can be repeated: a name that is already gone counts as success, both at the look and at
// the unlink, so two callers removing the same stage do not make each other fail. Anything that is
// not a regular file is left in place and reported as kUntrusted.
std::int32_t contentStoreRemoveRegular(int directory, const char* name) noexcept {
    struct stat info {};
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : kUntrusted;
    if (!S_ISREG(info.st_mode)) return kUntrusted;
    // A link swapped in after the look above is removed itself; its target is never touched.
    if (::unlinkat(directory, name, 0) != 0) return errno == ENOENT ? 0 : kIo;
    return 0;
}

// Without a callback an operation cannot be cancelled. The callback is asked again on each call,
// so the loops that use this can stop between two chunks.
bool cancelled(const ContentStoreContext& context) noexcept {
    return context.cancel != nullptr && context.cancel(context.cancel_context) != 0;
}

// Checks size and SHA-256 of a freshly opened file. It reads from the descriptor's current
// position, so nothing may have been read from it before. With a buffer the content is delivered
// there; with nullptr the file is only verified. The descriptor is closed on every path, so the
// caller can use the file once only.
std::int32_t content_store_hash_opened(const ContentStoreContext& context, Opened& file,
                                       std::uint64_t total, const std::uint8_t* digest,
                                       std::uint8_t* buffer, std::uint64_t buffer_length) noexcept {
    const std::int32_t status = [&]() -> std::int32_t {
        const auto size = static_cast<std::uint64_t>(file.info.st_size);
        // The limit is tested before the comparison with total, so an oversized file is reported
        // as kTooLarge and not as a plain mismatch. Both tests come before the first read, which
        // spares hashing a file that cannot match.
        if (size > kMaxPackageBytes) return kTooLarge;
        if (size != total) return kMismatch;
        if (buffer != nullptr && buffer_length != total) return kInvalid;
        NetworkSha256Context hash;
        networkSha256Init(&hash);
        std::uint8_t scratch[kHashChunk];
        std::uint64_t done = 0;
        while (done < total) {
            if (cancelled(context)) return kCancelled;
            // Never asks for more than is left, so a buffer of total bytes cannot be overrun. With
            // total one byte above kHashChunk, full reads leave a second request for exactly 1
            // byte.
            const std::uint64_t want = total - done < kHashChunk ? total - done : kHashChunk;
            // With a buffer each chunk lands at its final place and is hashed there; without one
            // the same scratch space is overwritten for every chunk.
            std::uint8_t* into = buffer != nullptr ? buffer + done : scratch;
            const ssize_t got = ::read(file.fd.get(), into, want);
            // An interrupted read has delivered nothing, so the loop starts over with done
            // unchanged and asks for cancellation again on the way.
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return kIo;  // a read error, or the file ended early
            networkSha256Update(&hash, into, static_cast<std::size_t>(got));
            done += static_cast<std::uint64_t>(got);
        }
        std::uint8_t actual[32];
        networkSha256Final(&hash, actual);
        if (std::memcmp(actual, digest, sizeof actual) != 0) return kMismatch;
        return kOk;
    }();
    // The lambda gathers all early returns into one status so that the close happens in a single
    // place. A failed close turns only a success into kIo; an earlier failure keeps its own code,
    // which tells the caller more.
    const bool closed = file.fd.close();
    const std::int32_t result = status == kOk && !closed ? kIo : status;
    // The buffer was filled before the digest was known. Clearing it on failure, cancellation
    // included, keeps bytes that did not pass the check from reaching the caller.
    if (result != kOk && buffer != nullptr) std::memset(buffer, 0, buffer_length);
    return result;
}

std::int32_t contentStoreReadAndHash(const ContentStoreContext& context, int directory,
                                     const char* name, std::uint64_t total,
                                     const std::uint8_t* digest, std::uint8_t* buffer,
                                     std::uint64_t buffer_length,
                                     std::uint64_t* out_length) noexcept {
    Opened file = contentStoreOpenRegular(directory, name, O_RDONLY, 0);
    if (file.stat_failed) return fail_read(buffer, buffer_length, kIo);
    if (file.error == ENOENT) return kMismatch;
    if (file.error != 0) return kUntrusted;
    const std::int32_t status =
        content_store_hash_opened(context, file, total, digest, buffer, buffer_length);
    // The length is written on success only, so a caller that wants 0 after a failure has to set
    // it beforehand, as the read entry point does.
    if (status == kOk && out_length != nullptr) *out_length = total;
    return status;
}

// Lets a failing read clear the caller's buffer and return its code in one statement. A null
// buffer is accepted and then the length is ignored.
std::int32_t fail_read(std::uint8_t* buffer, std::uint64_t length, std::int32_t status) noexcept {
    if (buffer != nullptr) std::memset(buffer, 0, length);
    return status;
}

namespace {

constexpr const char* kIncoming = "Incoming";
constexpr const char* kPackages = "Packages";
// Two hashes of 64 digits, one dot between them and the 5 characters of ".part": 128 + 6 = 134,
// without the terminator.
constexpr std::size_t kStageNameLength = 2 * content_text::kHashHexLength + 6;  // I.D.part
constexpr std::size_t kPublishedNameLength = content_text::kHashHexLength + 6;  // I.oxmap
constexpr std::size_t kKeptOtherStages = 7;
constexpr std::size_t kMaxPublishedPackages = 256;

// Joins with one slash, left out when the left part already ends with one. False when the result
// would not be shorter than the buffer.
bool join(char* out, const char* left, const char* right) noexcept {
    // The length counted here leaves out the terminator, which is why an exact fit is refused.
    // "/data" and "Incoming" give 5 + 1 + 8 = 14 and need 15 bytes. Nothing is written to out when
    // the result does not fit.
    const std::size_t left_length = std::strlen(left);
    // The root "/" already ends with a slash, so "Packages" joined to it becomes "/Packages" and
    // not "//Packages".
    const bool slash = left_length == 0 || left[left_length - 1] != '/';
    const std::size_t length = left_length + (slash ? 1 : 0) + std::strlen(right);
    if (length >= kContentStorePathBytes) return false;
    std::memcpy(out, left, left_length);
    std::size_t at = left_length;
    if (slash) out[at++] = '/';
    std::memcpy(out + at, right, std::strlen(right) + 1);
    return true;
}

bool is_stage_name(const char* name) noexcept {
    const std::string_view text(name);
    // The length test has to come first: substr throws when its start lies past the end, and this
    // function is noexcept. After it the layout is fixed: digits at 0 to 63, the dot at 64, digits
    // at 65 to 128, ".part" from 129.
    return text.size() == kStageNameLength && content_text::is_hash_hex(text.substr(0, 64)) &&
           text[64] == '.' && content_text::is_hash_hex(text.substr(65, 64)) &&
           text.substr(129) == ".part";
}

bool is_published_name(const char* name) noexcept {
    const std::string_view text(name);
    // As with stage names, the length is tested before any substr so that short names such as "."
    // end here.
    return text.size() == kPublishedNameLength && content_text::is_hash_hex(text.substr(0, 64)) &&
           text.substr(64) == ".oxmap";
}

// The path block of one request.
struct PathBlock {
    char root[kContentStorePathBytes];
    // The joined paths establish that everything fits the path limit. The files themselves are
    // reached through the two bare names below, relative to the descriptors of the area folders.
    char incoming[kContentStorePathBytes];
    char packages[kContentStorePathBytes];
    char staged[kContentStorePathBytes];
    char published[kContentStorePathBytes];
    char staged_name[kStageNameLength + 1];
    char published_name[kPublishedNameLength + 1];
};

// The stage name carries identity and digest, the published name the identity alone. Different
// contents for one identity can therefore be staged side by side but compete for a single
// published name, which is where kConflict comes from.
std::int32_t contentStoreBuildPaths(const char* root, const std::uint8_t* identity,
                                    const std::uint8_t* digest, PathBlock& paths) noexcept {
    char identity_hex[65];
    char digest_hex[65];
    content_text::write_hex(identity, 32, identity_hex);
    content_text::write_hex(digest, 32, digest_hex);
    std::memcpy(paths.staged_name, identity_hex, 64);
    paths.staged_name[64] = '.';
    std::memcpy(paths.staged_name + 65, digest_hex, 64);
    // The copied 6 bytes include the terminator: 129 + 6 = 135, exactly the size of staged_name.
    // The ".oxmap" copy below fills its 71 bytes the same way with 64 + 7.
    std::memcpy(paths.staged_name + 129, ".part", 6);
    std::memcpy(paths.published_name, identity_hex, 64);
    std::memcpy(paths.published_name + 64, ".oxmap", 7);
    if (std::strlen(root) >= kContentStorePathBytes) return kInvalid;
    std::memcpy(paths.root, root, std::strlen(root) + 1);
    // The order matters, since the two file paths are built from the folder paths joined just
    // before. A root that is too long fails here, before any folder has been created.
    if (!join(paths.incoming, root, kIncoming) || !join(paths.packages, root, kPackages) ||
        !join(paths.staged, paths.incoming, paths.staged_name) ||
        !join(paths.published, paths.packages, paths.published_name))
        return kInvalid;
    return kOk;
}

// Walks the root's folders from "/" or the working directory, creating those that are missing.
// Folders above the store may be links; each must end up a directory. The root's descriptor, or
// -1 when the walk fails.
int contentStoreEnsureTrustedHierarchy(const char* root) noexcept {
    if (std::strlen(root) >= kContentStorePathBytes) return -1;
    Descriptor directory(::open(root[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!directory.valid()) return -1;
    const char* at = root;
    // As large as the longest root accepted above, so any single component fits with its
    // terminator.
    char component[kContentStorePathBytes];
    while (*at != '\0') {
        // Runs of slashes count as one and a trailing slash ends the walk. "/srv//maps/" opens
        // "/", then "srv", then "maps". For "/" alone no component is found and the descriptor of
        // "/" itself is returned.
        while (*at == '/')
            ++at;
        if (*at == '\0') break;
        const char* end = std::strchr(at, '/');
        const std::size_t length =
            end != nullptr ? static_cast<std::size_t>(end - at) : std::strlen(at);
        std::memcpy(component, at, length);
        component[length] = '\0';
        // Whether creation worked or not, the component must now open as a directory.
        (void)::mkdirat(directory.get(), component, 0755);
        Descriptor next(::openat(directory.get(), component, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next.valid()) return -1;
        directory = std::move(next);
        at += length;
    }
    // Ownership passes to the caller, which has to close the descriptor; contentStorePrepare does
    // so by putting it into a Descriptor at once.
    return directory.release();
}

// Makes one area folder exist below the root and opens it without following a link.
std::int32_t prepare_area(int root, const char* name, Descriptor& out) noexcept {
    const bool created = ::mkdirat(root, name, 0755) == 0;
    // errno must be read before openat can overwrite it. Whether the name was there already
    // decides below between something foreign in the folder's place and a plain failure.
    const bool existed = !created && errno == EEXIST;
    const int fd = ::openat(root, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        out.reset(fd);
        return kOk;
    }
    // A link or something other than a folder where the folder belongs is untrusted; a folder
    // that could neither be created nor opened is an input/output failure.
    if (existed && (errno == ELOOP || errno == ENOTDIR)) return kUntrusted;
    return kIo;
}

// The folders of one request. A descriptor is set only for the areas that were asked for, so an
// operation may use only those it named in its call to contentStorePrepare.
struct Store {
    PathBlock paths;
    Descriptor incoming;
    Descriptor packages;
};

// Bits, to be combined with |, as opening and committing a stage do because they work in both
// folders.
enum Areas : unsigned { kNeedIncoming = 1, kNeedPackages = 2 };

// Root, path block, hierarchy and the area folders the operation needs.
std::int32_t contentStorePrepare(const ContentStoreContext& context, const std::uint8_t* identity,
                                 const std::uint8_t* digest, unsigned areas,
                                 Store& store) noexcept {
    // Runs at the start of each operation, once the arguments are checked. Reads and discards go
    // through it too, so they also create missing folders. The cheap checks on the root come
    // first; a missing or unusable root gives kNoRoot, while a failed walk is reported as
    // kUntrusted whatever its cause.
    char root[kContentStorePathBytes];
    if (contentStoreCopyRoot(context.root, root) != 1) return kNoRoot;
    if (const std::int32_t status = contentStoreBuildPaths(root, identity, digest, store.paths);
        status != kOk)
        return status;
    Descriptor root_fd(contentStoreEnsureTrustedHierarchy(store.paths.root));
    if (!root_fd.valid()) return kUntrusted;
    if ((areas & kNeedIncoming) != 0) {
        if (const std::int32_t status = prepare_area(root_fd.get(), kIncoming, store.incoming);
            status != kOk)
            return status;
    }
    if ((areas & kNeedPackages) != 0) {
        if (const std::int32_t status = prepare_area(root_fd.get(), kPackages, store.packages);
            status != kOk)
            return status;
    }
    return kOk;
}

// The store prepared for a read of one area: that area's folder and the file's name in it.
std::int32_t prepare_area_read(const ContentStoreContext& context, const std::uint8_t* identity,
                               const std::uint8_t* digest, bool staged, Store& store, int& folder,
                               const char*& name) noexcept {
    if (const std::int32_t status = contentStorePrepare(
            context, identity, digest, staged ? kNeedIncoming : kNeedPackages, store);
        status != kOk)
        return status;
    // Both results are borrowed: the descriptor and the name belong to store, which has to stay
    // alive for as long as they are used.
    folder = staged ? store.incoming.get() : store.packages.get();
    name = staged ? store.paths.staged_name : store.paths.published_name;
    return kOk;
}

// The entry points take the context as an opaque pointer. They test it for null before calling
// this, which does not test it again.
const ContentStoreContext& context_of(void* context) noexcept {
    return *static_cast<const ContentStoreContext*>(context);
}

// Opens a folder again for listing, with a description of its own.
DIR* open_listing(int directory) noexcept {
    // A duplicated descriptor would share its read position with the original, and a second
    // listing could start at the end. Opening "." gives an independent position.
    const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* listing = ::fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds; from then on closedir closes it.
    // After a failure it still has to be closed here.
    if (listing == nullptr) ::close(fd);
    return listing;
}

struct StageEntry {
    struct timespec modified;
    // A copy of the name, because the entry returned by readdir may be overwritten by the next
    // call.
    char name[kStageNameLength + 1];
};

// Newest first; equal times in ascending byte order of the name.
bool comes_before(const struct timespec& time, const char* name, const StageEntry& entry) {
    if (time.tv_sec != entry.modified.tv_sec) return time.tv_sec > entry.modified.tv_sec;
    if (time.tv_nsec != entry.modified.tv_nsec) return time.tv_nsec > entry.modified.tv_nsec;
    return std::strcmp(name, entry.name) < 0;
}

// Keeps the 7 most recently modified stages besides the one being opened; the rest are deleted.
std::int32_t prune_other_stages(Store& store) noexcept {
    // Keeps a sorted list of at most 7 entries while reading the folder and deletes whatever drops
    // out. With nine other stages modified at seconds 1 to 9, those from 3 to 9 stay and 1 and 2
    // are deleted, in whatever order the folder lists them. Any failure ends the pruning and with
    // it the opening of the stage; deletions already made stand.
    DIR* listing = open_listing(store.incoming.get());
    if (listing == nullptr) return kIo;
    StageEntry kept[kKeptOtherStages];
    std::size_t count = 0;
    std::int32_t status = kOk;
    // Every stage path is the Incoming path, a slash and a name of fixed length.
    const bool fits =
        std::strlen(store.paths.incoming) + 1 + kStageNameLength < kContentStorePathBytes;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It does not reset errno at the end, so an older value would be taken for a failure.
        errno = 0;
        const struct dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) status = kIo;
            break;
        }
        const char* name = entry->d_name;
        // Names that do not have the form of a stage are neither judged nor deleted. The requested
        // stage is left out as well, so it does not use up one of the 7 places.
        if (!is_stage_name(name) || std::strcmp(name, store.paths.staged_name) == 0) continue;
        if (!fits) {
            status = kCapacity;
            break;
        }
        // Opened only to learn the time of modification from a file known to be regular. Something
        // else under a stage name stops the pruning with kUntrusted instead of being deleted.
        Opened file = contentStoreOpenRegular(store.incoming.get(), name, O_RDONLY, 0);
        if (!file.fd.valid()) {
            status = kUntrusted;
            break;
        }
        const struct timespec modified = file.info.st_mtim;
        file.fd.reset();
        std::size_t at = 0;
        // Finds the place in the list: everything before at is newer, or equally old with a
        // smaller name.
        while (at < count && !comes_before(modified, name, kept[at]))
            ++at;
        // Only a full list can give this position, so the file is older than all 7 kept ones and
        // goes at once.
        if (at == kKeptOtherStages) {
            status = contentStoreRemoveRegular(store.incoming.get(), name);
            if (status != kOk) break;
            continue;
        }
        // The list is full but this file belongs in it, so the last and oldest entry makes room.
        // Lowering count first also keeps the shift below inside the array.
        if (count == kKeptOtherStages) {
            status = contentStoreRemoveRegular(store.incoming.get(), kept[count - 1].name);
            if (status != kOk) break;
            --count;
        }
        // Moves from the back, so that no entry is overwritten before it has been copied.
        for (std::size_t i = count; i > at; --i)
            kept[i] = kept[i - 1];
        kept[at].modified = modified;
        std::memcpy(kept[at].name, name, kStageNameLength + 1);
        ++count;
    }
    // closedir releases the descriptor as well and therefore runs after every way out of the loop.
    // Its failure does not hide an earlier status.
    if (::closedir(listing) != 0 && status == kOk) status = kIo;
    return status;
}

// Published packages: names of 64 lower-case hexadecimal digits and ".oxmap".
std::int32_t count_published(int packages, std::size_t& count) noexcept {
    // Counts by name alone and opens nothing, so whatever carries a published name takes up a
    // place.
    DIR* listing = open_listing(packages);
    if (listing == nullptr) return kIo;
    count = 0;
    std::int32_t status = kOk;
    for (;;) {
        errno = 0;
        const struct dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            if (errno != 0) status = kIo;
            break;
        }
        if (is_published_name(entry->d_name)) ++count;
    }
    if (::closedir(listing) != 0 && status == kOk) status = kIo;
    return status;
}

// The published file checked against the request: -10 stays, any other failure is -6.
std::int32_t verify_published(const ContentStoreContext& context, Opened& published,
                              std::uint64_t total, const std::uint8_t* digest) noexcept {
    // Passes no buffer, so the file is hashed without being kept in memory; its descriptor is
    // closed afterwards. Cancellation stays distinct because it says nothing about the content.
    const std::int32_t status =
        content_store_hash_opened(context, published, total, digest, nullptr, 0);
    if (status == kOk || status == kCancelled) return status;
    return kConflict;
}

}  // namespace

}  // namespace drav_native::content_store_detail

using namespace drav_native;
using namespace drav_native::content_store_detail;

// Returns 1 with a cleaned root in out, or 0 when nothing usable is given. out must hold
// kContentStorePathBytes bytes. For example, a blank followed by "\data\maps\" becomes
// "/data/maps".
extern "C" std::int32_t contentStoreCopyRoot(const char* root, char* out) {
    if (root == nullptr || out == nullptr) return 0;
    out[0] = '\0';
    // A fixed set of six characters, so the result does not depend on the locale as isspace would.
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    const char* begin = root;
    // Bounds the scan, so a very long string is not measured to its end.
    const char* end = root + ::strnlen(root, kContentStorePathBytes * 2);
    while (begin < end && blank(*begin))
        ++begin;
    while (end > begin && blank(end[-1]))
        --end;
    const auto length = static_cast<std::size_t>(end - begin);
    if (length == 0 || length >= kContentStorePathBytes) return 0;
    // Backslashes are turned before trailing slashes are cut; in the other order a trailing
    // backslash would survive as a slash.
    for (std::size_t i = 0; i < length; ++i)
        out[i] = begin[i] == '\\' ? '/' : begin[i];
    std::size_t kept = length;
    // Stops at one character, so a root made only of slashes becomes "/" and not an empty string.
    while (kept > 1 && out[kept - 1] == '/')
        --kept;
    out[kept] = '\0';
    return 1;
}

// Tells the caller where to go on. kOk gives the number of bytes already staged, 0 for a fresh
// start; kAlreadyPublished gives total, with nothing left to send. The published file is looked at
// before any pruning, so a request that is already satisfied deletes no stages.
extern "C" std::int32_t dravProductApplicationHostOpenContentStageV1(void* context,
                                                                     const std::uint8_t* identity,
                                                                     const std::uint8_t* digest,
                                                                     std::uint64_t total,
                                                                     std::uint64_t* out_staged) {
    if (context == nullptr || identity == nullptr || digest == nullptr || out_staged == nullptr ||
        !total_ok(total))
        return kInvalid;
    *out_staged = 0;
    const ContentStoreContext& store_context = context_of(context);
    Store store;
    if (const std::int32_t status = contentStorePrepare(store_context, identity, digest,
                                                        kNeedIncoming | kNeedPackages, store);
        status != kOk)
        return status;

    Opened published =
        contentStoreOpenRegular(store.packages.get(), store.paths.published_name, O_RDONLY, 0);
    if (published.fd.valid()) {
        const std::int32_t status = verify_published(store_context, published, total, digest);
        if (status != kOk) return status;
        *out_staged = total;
        return kAlreadyPublished;
    }
    // Something other than a regular file holds the published name, which no commit could take.
    if (published.error == ELOOP) return kConflict;
    if (published.stat_failed || published.error != ENOENT) return kIo;

    if (const std::int32_t status = prune_other_stages(store); status != kOk) return status;

    Opened staged =
        contentStoreOpenRegular(store.incoming.get(), store.paths.staged_name, O_RDONLY, 0);
    if (staged.stat_failed) return kIo;
    // No stage yet: the answer is success with 0 bytes. The file itself is created by the first
    // append.
    if (staged.error == ENOENT) return kOk;
    if (!staged.fd.valid()) return kUntrusted;
    const auto size = static_cast<std::uint64_t>(staged.info.st_size);
    staged.fd.reset();
    if (size > kMaxPackageBytes) return kTooLarge;
    // With total 1000, a stage of 1200 bytes is deleted and 0 is reported, so the transfer starts
    // again. A stage of exactly 1000 is kept and reported as complete, ready for commit.
    if (size > total) {
        // More than the package can hold: the stage is of no use to anyone.
        return contentStoreRemoveRegular(store.incoming.get(), store.paths.staged_name);
    }
    *out_staged = size;
    return kOk;
}

// Adds one piece at the end of the stage, which must be exactly offset bytes long. With 400 bytes
// staged of 1000, offset 400 and length 300 give out_size 700, while offset 300 gives kMismatch
// and writes nothing. A repeated or skipped piece is thus refused.
extern "C" std::int32_t dravProductApplicationHostAppendContentStageV1(
    void* context, const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t total,
    std::uint64_t offset, const std::uint8_t* bytes, std::uint64_t length,
    std::uint64_t* out_size) {
    if (context == nullptr || identity == nullptr || digest == nullptr || bytes == nullptr ||
        out_size == nullptr || !total_ok(total) || length < 1 || length > kMaxPiece ||
        offset > total || offset + length > total)
        return kInvalid;
    *out_size = 0;
    const ContentStoreContext& store_context = context_of(context);
    Store store;
    if (const std::int32_t status =
            contentStorePrepare(store_context, identity, digest, kNeedIncoming, store);
        status != kOk)
        return status;

    const char* name = store.paths.staged_name;
    Opened staged = contentStoreOpenRegular(store.incoming.get(), name, O_WRONLY | O_APPEND, 0);
    if (staged.error == ENOENT) {
        // A first piece may create the stage. A later offset means the caller counts on bytes that
        // are no longer there, for instance because the stage was pruned.
        if (offset != 0) return kMismatch;
        // Commit links this same file under its published name, so the access mode chosen here
        // carries over to the package.
        staged = contentStoreOpenRegular(store.incoming.get(), name, O_WRONLY | O_APPEND | O_CREAT,
                                         0600);
    }
    if (staged.stat_failed) return kIo;
    if (!staged.fd.valid()) return kUntrusted;
    const auto size = static_cast<std::uint64_t>(staged.info.st_size);
    if (size > kMaxPackageBytes) return kTooLarge;
    if (size != offset) return kMismatch;

    std::uint64_t written = 0;
    while (written < length) {
        // Bytes written before a cancellation or an error stay in the stage while out_size remains
        // 0. The caller has to open the stage again to learn the offset from which to continue.
        if (cancelled(store_context)) return kCancelled;
        const ssize_t put = ::write(staged.fd.get(), bytes + written, length - written);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return kIo;
        written += static_cast<std::uint64_t>(put);
    }
    // The new size is reported only after the data has been flushed and the file closed, so an
    // error that shows up late still fails the append.
    if (::fsync(staged.fd.get()) != 0) return kIo;
    if (!staged.fd.close()) return kIo;
    *out_size = offset + length;
    return kOk;
}

// Reads a whole package and checks it against the digest. The buffer must be exactly total bytes
// long. A stage can be read this way only once it is complete, since a shorter one fails the size
// check with kMismatch.
extern "C" std::int32_t dravProductApplicationHostReadContentStoreV1(
    void* context, const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t total,
    std::uint32_t area, std::uint8_t* buffer, std::uint64_t buffer_length,
    std::uint64_t* out_length) {
    if (context == nullptr || identity == nullptr || digest == nullptr || buffer == nullptr ||
        out_length == nullptr || !total_ok(total) || buffer_length != total ||
        (area != kAreaStaged && area != kAreaPublished))
        return kInvalid;
    *out_length = 0;
    const ContentStoreContext& store_context = context_of(context);
    Store store;
    int folder = -1;
    const char* name = nullptr;
    if (const std::int32_t status = prepare_area_read(store_context, identity, digest,
                                                      area == kAreaStaged, store, folder, name);
        status != kOk)
        return fail_read(buffer, buffer_length, status);
    return contentStoreReadAndHash(store_context, folder, name, total, digest, buffer,
                                   buffer_length, out_length);
}

// Reads one piece without hashing it: the digest covers the whole package and cannot confirm a
// part, so here it only helps to form the names. Unlike the full read, this also works on a stage
// that is still growing.
extern "C" std::int32_t dravProductApplicationHostReadContentStoreRangeV1(
    void* context, const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t total,
    std::uint32_t area, std::uint64_t offset, std::uint8_t* buffer, std::uint64_t length) {
    if (context == nullptr || identity == nullptr || digest == nullptr || buffer == nullptr ||
        !total_ok(total) || length < 1 || length > kMaxPiece || offset > total ||
        offset + length > total || (area != kAreaStaged && area != kAreaPublished))
        return kInvalid;
    const ContentStoreContext& store_context = context_of(context);
    Store store;
    const bool staged = area == kAreaStaged;
    int folder = -1;
    const char* name = nullptr;
    if (const std::int32_t status =
            prepare_area_read(store_context, identity, digest, staged, store, folder, name);
        status != kOk)
        return fail_read(buffer, length, status);
    Opened file = contentStoreOpenRegular(folder, name, O_RDONLY, 0);
    if (file.stat_failed) return fail_read(buffer, length, kIo);
    if (file.error == ENOENT) return fail_read(buffer, length, kMismatch);
    if (!file.fd.valid()) return fail_read(buffer, length, kUntrusted);
    const auto size = static_cast<std::uint64_t>(file.info.st_size);
    if (size > kMaxPackageBytes) return fail_read(buffer, length, kTooLarge);
    // A stage may be shorter than total as long as the range lies inside it; a published file must
    // have the full size. With total 1000 and 600 bytes staged, offset 500 with length 100 is
    // served and length 200 gives kMismatch.
    if (size > total || (!staged && size != total) || offset + length > size)
        return fail_read(buffer, length, kMismatch);
    std::uint64_t done = 0;
    while (done < length) {
        // pread takes its position with each call, so no seek is needed and a short read goes on
        // at offset + done.
        const ssize_t got =
            ::pread(file.fd.get(), buffer + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file became shorter after its size was checked. The part already read is
        // cleared too.
        if (got <= 0) return fail_read(buffer, length, kIo);
        done += static_cast<std::uint64_t>(got);
    }
    if (!file.fd.close()) return fail_read(buffer, length, kIo);
    return kOk;
}

// Publishes a complete stage: verify it, look for an earlier publication, check the number of
// packages, link the file into "Packages", then drop the staged name. The stage stays until the
// package is in place, so a commit that stops midway can be repeated.
extern "C" std::int32_t dravProductApplicationHostCommitContentStageV1(void* context,
                                                                       const std::uint8_t* identity,
                                                                       const std::uint8_t* digest,
                                                                       std::uint64_t total) {
    if (context == nullptr || identity == nullptr || digest == nullptr || !total_ok(total))
        return kInvalid;
    const ContentStoreContext& store_context = context_of(context);
    Store store;
    if (const std::int32_t status = contentStorePrepare(store_context, identity, digest,
                                                        kNeedIncoming | kNeedPackages, store);
        status != kOk)
        return status;
    const int incoming = store.incoming.get();
    const int packages = store.packages.get();
    const char* staged_name = store.paths.staged_name;
    const char* published_name = store.paths.published_name;

    Opened staged = contentStoreOpenRegular(incoming, staged_name, O_RDONLY, 0);
    if (staged.stat_failed) return kIo;
    if (staged.error == ENOENT) return kMismatch;
    if (!staged.fd.valid()) return kUntrusted;
    // The staged file's identity on disk, so that the name linked below is the file verified.
    const dev_t staged_device = staged.info.st_dev;
    const ino_t staged_inode = staged.info.st_ino;
    if (const std::int32_t status =
            content_store_hash_opened(store_context, staged, total, digest, nullptr, 0);
        status != kOk)
        return status;

    Opened published = contentStoreOpenRegular(packages, published_name, O_RDONLY, 0);
    // Also the way a repeated commit ends when an earlier one stopped between linking and removing
    // the stage: the package is verified, the leftover stage is removed and the answer is
    // kAlreadyPublished.
    if (published.fd.valid()) {
        const std::int32_t status = verify_published(store_context, published, total, digest);
        if (status != kOk) return status;
        const std::int32_t removed = contentStoreRemoveRegular(incoming, staged_name);
        return removed != kOk ? removed : kAlreadyPublished;
    }
    if (published.error == ELOOP) return kConflict;
    if (published.stat_failed || published.error != ENOENT) return kIo;

    std::size_t count = 0;
    if (const std::int32_t status = count_published(packages, count); status != kOk) return status;
    // With 255 packages present one more is accepted, with 256 it is refused. The test follows the
    // look for an existing publication, so repeating a commit still succeeds in a full store.
    if (count >= kMaxPublishedPackages) return kCapacity;
    // The last question before the store is changed; hashing the stage may have taken long.
    if (cancelled(store_context)) return kCancelled;

    std::int32_t answer = kOk;
    // linkat fails with EEXIST where a rename would silently replace the file, so of several
    // commits for one identity only one can take the name.
    if (::linkat(incoming, staged_name, packages, published_name, 0) != 0) {
        if (errno != EEXIST) return kIo;
        // Another commit won: it must have published the same bytes.
        Opened winner = contentStoreOpenRegular(packages, published_name, O_RDONLY, 0);
        if (!winner.fd.valid()) return kConflict;
        if (const std::int32_t status = verify_published(store_context, winner, total, digest);
            status != kOk)
            return status;
        answer = kAlreadyPublished;
    } else {
        // Looks at the new name without following a link and compares device and inode with the
        // values noted before hashing. Only if both agree is the published file the one that was
        // verified.
        struct stat linked {};
        if (::fstatat(packages, published_name, &linked, AT_SYMLINK_NOFOLLOW) != 0 ||
            linked.st_dev != staged_device || linked.st_ino != staged_inode) {
            // The staged name was replaced after it was verified: take back what was linked.
            (void)::unlinkat(packages, published_name, 0);
            return kMismatch;
        }
        // The new folder entry is flushed before the staged name is removed. Should this fail, the
        // stage is still there and a further commit can finish the work.
        if (::fsync(packages) != 0) return kIo;
    }
    // The staged name may already be gone when another commit for the same package removed it,
    // which is no failure.
    if (::unlinkat(incoming, staged_name, 0) != 0 && errno != ENOENT) return kIo;
    return answer;
}

// Drops a stage without reading it; total is only checked for validity. Discarding a stage that
// does not exist succeeds, and a published package is not touched.
extern "C" std::int32_t dravProductApplicationHostDiscardContentStageV1(
    void* context, const std::uint8_t* identity, const std::uint8_t* digest, std::uint64_t total) {
    if (context == nullptr || identity == nullptr || digest == nullptr || !total_ok(total))
        return kInvalid;
    Store store;
    if (const std::int32_t status =
            contentStorePrepare(context_of(context), identity, digest, kNeedIncoming, store);
        status != kOk)
        return status;
    return contentStoreRemoveRegular(store.incoming.get(), store.paths.staged_name);
}
