/*
 * Keeps one recovery record per key as a file in the Documents folder under a root, with writes
 * and discards done on a background thread. The start calls validate a request, copy its data and
 * fill the worker's single job slot; worker_loop runs it through perform; the poll call hands out
 * the result and frees the slot. A new job is accepted only after the previous result was polled.
 * Reads and grants run on the caller's thread and use only the root, which does not change after
 * creation.
 */
#include "drav_native/recovery/recovery_store.h"

#include "../common/posix_file.h"
#include "drav_native/storage/file_read_grant.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>

namespace drav_native {

constexpr std::size_t kRecoveryRootBytes = 4096;
// Larger than the longest key (32 bytes), so a stored key is followed by zeros and can be read as
// a string.
constexpr std::size_t kRecoveryKeyField = 64;

// The slot is idle while pending and done are both false. start_job sets pending, the thread
// trades it for done, and a poll clears done; they are never both true. The mutex guards the flags
// and the job fields.
struct RecoveryWorker {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    bool pending = false;  // a job waits or runs
    bool done = false;     // a job finished and its result was not polled yet
    // Written before the thread starts and not after, so it is read without the lock. Empty means
    // no root was given.
    char root[kRecoveryRootBytes] = {};
    // The job.
    char key[kRecoveryKeyField] = {};
    // Nonzero for an accepted job and returned by the poll, so a caller can match a result to its
    // request.
    std::uint64_t request_tag = 0;
    std::uint32_t operation = 0;
    std::uint8_t* data = nullptr;  // the worker's private copy
    std::uint64_t data_length = 0;
    std::int32_t result = 0;
};

}  // namespace drav_native

namespace {

using drav_native::RecoveryWorker;
namespace posix_file = drav_native::posix_file;
using posix_file::Descriptor;

// These checks stop the build when an exported function no longer matches the function pointer
// type the entry ABI declares for it.
static_assert(std::is_same_v<decltype(&dravProductApplicationHostGrantRecoveryReadV1),
                             drav_entry_abi::HostGrantRecoveryReadFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostReadRecoveryV1),
                             drav_entry_abi::HostReadRecoveryFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostStartRecoveryWriteV1),
                             drav_entry_abi::HostStartRecoveryWriteFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostStartRecoveryDiscardV1),
                             drav_entry_abi::HostStartRecoveryDiscardFnV1>);
static_assert(std::is_same_v<decltype(&dravProductApplicationHostPollRecoveryV1),
                             drav_entry_abi::HostPollRecoveryFnV1>);

constexpr std::int32_t kRecoveryStatusOk = drav_entry_abi::kRecoveryOk;
constexpr std::int32_t kRecoveryStatusMissing = drav_entry_abi::kRecoveryMissing;
constexpr std::int32_t kRecoveryStatusNoRoot = drav_entry_abi::kRecoveryNoRoot;
constexpr std::int32_t kRecoveryStatusInvalid = drav_entry_abi::kRecoveryInvalid;
constexpr std::int32_t kRecoveryStatusCapacity = drav_entry_abi::kRecoveryCapacity;
constexpr std::int32_t kRecoveryStatusBusy = drav_entry_abi::kRecoveryBusy;
constexpr std::int32_t kRecoveryStatusIo = drav_entry_abi::kRecoveryIo;

// Stored in operation and reported unchanged by the poll.
constexpr std::uint32_t kWrite = 1;
constexpr std::uint32_t kDiscard = 2;

constexpr std::size_t kRecoveryPathBytes = 4096;  // paths of at most 4095 bytes
constexpr std::size_t kMaxKey = 32;
constexpr std::size_t kMaxFileName = 63;
// 1280 * 1024 bytes. The same limit holds for writes and reads, so a record of accepted size can
// be read back.
constexpr std::uint64_t kMaxRecord = 1310720;
constexpr mode_t kRecoveryDirectoryMode = 0700;
constexpr char kDocuments[] = "Documents";
// mkostemp needs the six X at the end and replaces them to make the name unique.
constexpr char kTemporarySuffix[] = ".drav-tmp.XXXXXX";

// The key becomes part of a file name. Without slashes and dots it cannot lead to another folder,
// and without capitals two keys cannot differ by case alone.
bool valid_key(const char* key, std::uint32_t length) {
    if (key == nullptr || length < 1 || length > kMaxKey) return false;
    for (std::uint32_t i = 0; i < length; ++i) {
        const char c = key[i];
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

bool recovery_blank(char c) {
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

struct RecordPaths {
    char folder[kRecoveryPathBytes];
    char name[kMaxFileName + 1];
    char file[kRecoveryPathBytes];
};

// The Documents folder, the record's file name and its path; false when they do not fit.
bool record_paths(const char* root, const char* key, std::uint32_t key_length, RecordPaths& out) {
    // Key a-1 gives latest.a-1-recovery.json. The longest key gives 7 + 32 + 14 = 53 bytes, within
    // the 63 the field holds. The length is passed explicitly because a caller's key need not be
    // terminated.
    const int named = std::snprintf(out.name, sizeof out.name, "latest.%.*s-recovery.json",
                                    static_cast<int>(key_length), key);
    return named >= 0 && static_cast<std::size_t>(named) < sizeof out.name &&
           posix_file::join_path(out.folder, sizeof out.folder, root, kDocuments) &&
           posix_file::join_path(out.file, sizeof out.file, out.folder, out.name);
}

// The record reads back as exactly `data`, reached without a link.
bool verify(int folder_fd, const char* name, const std::uint8_t* data, std::uint64_t length) {
    // Opens the name afresh instead of reusing the descriptor that wrote it, so the check covers
    // what the rename left in place.
    Descriptor file(::openat(folder_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (!posix_file::read_equals(file.get(), data, length, nullptr, nullptr)) return false;
    return file.close();
}

// Runs one job on the worker thread with no lock held. A write goes to a temporary file, is
// synced, renamed over the record, and read back. Until the rename the former record is untouched;
// an Io result after it can come with the new record already in place.
std::int32_t perform(const char* root, const char* key, std::uint32_t operation,
                     const std::uint8_t* data, std::uint64_t length) {
    if (root[0] == '\0') return kRecoveryStatusNoRoot;
    RecordPaths paths{};
    if (!record_paths(root, key, static_cast<std::uint32_t>(std::strlen(key)), paths))
        return kRecoveryStatusIo;
    // A drive form is relative on this platform.
    if (root[0] != '/' || !posix_file::make_directories(root, kRecoveryDirectoryMode))
        return kRecoveryStatusIo;
    const Descriptor root_fd(::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_fd.valid()) return kRecoveryStatusIo;
    // An existing entry is accepted here; the open below refuses it if it is a link or not a
    // directory.
    if (::mkdirat(root_fd.get(), kDocuments, kRecoveryDirectoryMode) != 0 && errno != EEXIST)
        return kRecoveryStatusIo;
    // The store's own folder is never reached through a link.
    const Descriptor folder(
        ::openat(root_fd.get(), kDocuments, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return kRecoveryStatusIo;

    // A record that is already gone counts as discarded, so repeating a discard succeeds.
    if (operation == kDiscard)
        return ::unlinkat(folder.get(), paths.name, 0) == 0 || errno == ENOENT ? kRecoveryStatusOk
                                                                               : kRecoveryStatusIo;

    // The temporary file sits beside the record, so the rename stays within one file system and
    // replaces the old record in one step.
    char temporary[kRecoveryPathBytes];
    const int formed =
        std::snprintf(temporary, sizeof temporary, "%s%s", paths.file, kTemporarySuffix);
    if (formed < 0 || static_cast<std::size_t>(formed) >= sizeof temporary)
        return kRecoveryStatusIo;
    Descriptor file(::mkostemp(temporary, O_CLOEXEC));
    if (!file.valid()) return kRecoveryStatusIo;
    // The bytes must be synced before the rename; otherwise a crash could leave the record's name
    // on incomplete contents.
    const bool written =
        posix_file::write_all(file.get(), data, length) && ::fsync(file.get()) == 0;
    // close is called first so that it also runs after a failed write; the rename happens only
    // when both succeeded. On failure the temporary file is removed.
    if (!file.close() || !written || ::rename(temporary, paths.file) != 0) {
        ::unlink(temporary);
        return kRecoveryStatusIo;
    }
    // Syncs the directory entry made by the rename, which the file's own fsync does not cover.
    if (::fsync(folder.get()) != 0) return kRecoveryStatusIo;
    return verify(folder.get(), paths.name, data, length) ? kRecoveryStatusOk : kRecoveryStatusIo;
}

// Takes a job under the lock, works without it and publishes the result under it again, so polls
// and starts do not wait for the disk.
void worker_loop(RecoveryWorker* worker) {
    for (;;) {
        std::unique_lock lock(worker->mutex);
        worker->wake.wait(lock, [&] { return worker->stop || worker->pending; });
        // Tests pending, not stop, so a job accepted before the stop is still carried out.
        if (!worker->pending) return;  // stopping with nothing to do
        char key[drav_native::kRecoveryKeyField];
        std::memcpy(key, worker->key, sizeof key);
        const std::uint32_t operation = worker->operation;
        std::uint8_t* data = worker->data;
        const std::uint64_t length = worker->data_length;
        lock.unlock();

        const std::int32_t result = perform(worker->root, key, operation, data, length);
        // The loop frees the copy start_job made. No new job can replace data meanwhile, because
        // pending is still set.
        std::free(data);

        lock.lock();
        // These change in one locked step, so a poll sees the job as pending or done, never in
        // between. Clearing data keeps the destroy call from freeing it again.
        worker->data = nullptr;
        worker->pending = false;
        worker->done = true;
        worker->result = result;
    }
}

// The return value only tells whether the job was accepted; the outcome of the disk work comes
// from the poll.
std::int32_t start_job(void* context, const char* key, std::uint32_t key_length,
                       std::uint64_t request_tag, std::uint32_t operation, const std::uint8_t* data,
                       std::uint64_t data_length) {
    auto* worker = static_cast<RecoveryWorker*>(context);
    if (worker == nullptr || !valid_key(key, key_length) || request_tag == 0)
        return kRecoveryStatusInvalid;
    if (operation == kWrite && (data == nullptr || data_length < 1 || data_length > kMaxRecord))
        return kRecoveryStatusInvalid;
    if (worker->root[0] == '\0') return kRecoveryStatusNoRoot;
    std::uint8_t* copy = nullptr;
    if (operation == kWrite) {
        // The copy lets the caller reuse its buffer once this returns. It is made before locking,
        // so the thread and polls do not wait for up to 1310720 bytes to be copied.
        copy = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(data_length)));
        if (copy == nullptr) return kRecoveryStatusIo;
        std::memcpy(copy, data, static_cast<std::size_t>(data_length));
    }
    const std::lock_guard lock(worker->mutex);
    // An unpolled result counts as busy too, since a new job would overwrite it.
    if (worker->stop || worker->pending || worker->done) {
        std::free(copy);
        return kRecoveryStatusBusy;
    }
    // Clearing the whole field terminates the new key and removes the tail of a longer earlier
    // one.
    std::memset(worker->key, 0, sizeof worker->key);
    std::memcpy(worker->key, key, key_length);
    worker->request_tag = request_tag;
    worker->operation = operation;
    worker->data = copy;
    worker->data_length = operation == kWrite ? data_length : 0;
    worker->result = 0;
    worker->pending = true;
    worker->wake.notify_one();
    return kRecoveryStatusOk;
}

}  // namespace

// A null or empty root gives a worker whose otherwise valid starts answer NoRoot. A root of blanks
// alone, one too long or one that is not absolute gives null. The caller owns the worker and ends
// it with the destroy call.
extern "C" RecoveryWorker* dravProductApplicationRecoveryWorkerCreate(const char* root) {
    auto* worker = new (std::nothrow) RecoveryWorker;
    if (worker == nullptr) return nullptr;
    if (root != nullptr && root[0] != '\0') {
        const char* begin = root;
        const char* end = root + std::strlen(root);
        while (begin < end && recovery_blank(*begin))
            ++begin;
        while (end > begin && recovery_blank(end[-1]))
            --end;
        const auto length = static_cast<std::size_t>(end - begin);
        // The root field must hold length bytes and a terminator, so kRecoveryPathBytes must not
        // grow past kRecoveryRootBytes; both are 4096.
        if (length < 1 || length >= kRecoveryPathBytes) {
            delete worker;
            return nullptr;
        }
        std::memcpy(worker->root, begin, length);
        worker->root[length] = '\0';
        std::replace(worker->root, worker->root + length, '\\', '/');
        // Runs after backslashes were turned into slashes, so both forms are cut from the end:
        // /data/rec// becomes /data/rec. A lone / is kept.
        std::size_t kept = length;
        while (kept > 1 && worker->root[kept - 1] == '/')
            worker->root[--kept] = '\0';
        // Only "/" makes a path absolute here: a drive form is relative.
        if (worker->root[0] != '/') {
            delete worker;
            return nullptr;
        }
    }
    try {
        // Started last, once root is complete. std::thread throws when it cannot start, and the
        // exception must not leave a C interface.
        worker->thread = std::thread(&worker_loop, worker);
    } catch (...) {
        delete worker;
        return nullptr;
    }
    return worker;
}

// Blocks until an accepted job has finished, disk work included. No other call may use the worker
// during or after this.
extern "C" void dravProductApplicationRecoveryWorkerDestroy(RecoveryWorker* worker) {
    if (worker == nullptr) return;
    {
        const std::lock_guard lock(worker->mutex);
        worker->stop = true;
        worker->wake.notify_all();
    }
    // Must come before the free and the delete, since the thread uses the worker until it returns.
    worker->thread.join();
    std::free(worker->data);
    delete worker;
}

extern "C" std::int32_t dravProductApplicationHostGrantRecoveryReadV1(
    void* context, const char* key, std::uint32_t key_length,
    drav_entry_abi::RawFileReadGrantV1* grant) {
    if (grant == nullptr) return kRecoveryStatusInvalid;
    // Cleared before the remaining checks, so a refusal leaves no old contents in the grant.
    std::memset(static_cast<void*>(grant), 0, sizeof *grant);
    if (!valid_key(key, key_length)) return kRecoveryStatusInvalid;
    const auto* worker = static_cast<const RecoveryWorker*>(context);
    if (worker == nullptr || worker->root[0] == '\0') return kRecoveryStatusNoRoot;
    RecordPaths paths{};
    if (!record_paths(worker->root, key, key_length, paths)) return kRecoveryStatusCapacity;
    // Made whether or not the record exists: reading through the grant finds out.
    switch (dravCreateFileReadGrantV1(paths.file, grant)) {
        case 0:
            return kRecoveryStatusOk;
        case 2:
            return kRecoveryStatusCapacity;
        default:
            return kRecoveryStatusIo;
    }
}

// Takes no lock: writes replace the record by rename, so a read during a write opens either the
// old record or the new one. A null buffer with capacity 0 asks for the size alone.
extern "C" std::int32_t dravProductApplicationHostReadRecoveryV1(void* context, const char* key,
                                                                 std::uint32_t key_length,
                                                                 std::uint8_t* buffer,
                                                                 std::uint64_t capacity,
                                                                 std::uint64_t* size_out) {
    const auto* worker = static_cast<const RecoveryWorker*>(context);
    if (worker == nullptr || size_out == nullptr || !valid_key(key, key_length))
        return kRecoveryStatusInvalid;
    *size_out = 0;
    RecordPaths paths{};
    if (worker->root[0] == '\0' || !record_paths(worker->root, key, key_length, paths))
        return kRecoveryStatusInvalid;
    const Descriptor root_fd(::open(worker->root, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A root, folder or file that does not exist means there is no record; other errors are Io.
    if (!root_fd.valid()) return errno == ENOENT ? kRecoveryStatusMissing : kRecoveryStatusIo;
    const Descriptor folder(
        ::openat(root_fd.get(), kDocuments, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid()) return errno == ENOENT ? kRecoveryStatusMissing : kRecoveryStatusIo;
    // A link in the record's place is refused, never followed; a FIFO cannot hold the open.
    Descriptor file(
        ::openat(folder.get(), paths.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return errno == ENOENT ? kRecoveryStatusMissing : kRecoveryStatusIo;
    struct stat info {};
    // Refuses sizes that start_job would not accept for a write, as well as anything but a regular
    // file.
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 1 ||
        static_cast<std::uint64_t>(info.st_size) > kMaxRecord)
        return kRecoveryStatusIo;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    *size_out = size;
    if (buffer == nullptr) return capacity == 0 ? kRecoveryStatusOk : kRecoveryStatusInvalid;
    // size_out is already set, so the caller can try again with a buffer of that size.
    if (capacity < size) return kRecoveryStatusCapacity;
    // Short of the size is a failure too: the record is never handed out cut.
    if (posix_file::read_full(file.get(), buffer, size) != static_cast<std::int64_t>(size))
        return kRecoveryStatusIo;
    return file.close() ? kRecoveryStatusOk : kRecoveryStatusIo;
}

extern "C" std::int32_t dravProductApplicationHostStartRecoveryWriteV1(
    void* context, const char* key, std::uint32_t key_length, std::uint64_t request_tag,
    const std::uint8_t* data, std::uint64_t data_length) {
    return start_job(context, key, key_length, request_tag, kWrite, data, data_length);
}

extern "C" std::int32_t dravProductApplicationHostStartRecoveryDiscardV1(
    void* context, const char* key, std::uint32_t key_length, std::uint64_t request_tag) {
    return start_job(context, key, key_length, request_tag, kDiscard, nullptr, 0);
}

// Does not wait for a running job. Key, tag and operation are reported while it is pending as well
// as when it is done, the result only when done.
extern "C" std::int32_t dravProductApplicationHostPollRecoveryV1(
    void* context, char* key_out, std::uint32_t key_capacity, std::int32_t* key_length_out,
    std::uint64_t* request_tag_out, std::int32_t* operation_out, std::int32_t* result_out,
    std::int32_t* state_out) {
    auto* worker = static_cast<RecoveryWorker*>(context);
    // A 32-byte key fills a 32-byte buffer without a terminator, so callers must go by
    // key_length_out.
    if (worker == nullptr || key_out == nullptr || key_length_out == nullptr ||
        request_tag_out == nullptr || operation_out == nullptr || result_out == nullptr ||
        state_out == nullptr || key_capacity < kMaxKey)
        return kRecoveryStatusInvalid;
    std::memset(key_out, 0, key_capacity);
    *key_length_out = 0;
    *request_tag_out = 0;
    *operation_out = 0;
    *result_out = 0;
    *state_out = drav_entry_abi::kRecoveryIdle;
    const std::lock_guard lock(worker->mutex);
    if (!worker->pending && !worker->done) return kRecoveryStatusOk;
    const std::size_t key_length = ::strnlen(worker->key, kMaxKey);
    std::memcpy(key_out, worker->key, key_length);
    *key_length_out = static_cast<std::int32_t>(key_length);
    *request_tag_out = worker->request_tag;
    *operation_out = static_cast<std::int32_t>(worker->operation);
    if (worker->done) {
        *result_out = worker->result;
        *state_out = drav_entry_abi::kRecoveryDone;
        // Hands the result out once: the next poll answers idle unless a new job was started, and
        // start_job no longer answers busy for it.
        worker->done = false;
        worker->data_length = 0;
        std::memset(worker->key, 0, sizeof worker->key);
    } else {
        *state_out = drav_entry_abi::kRecoveryPending;
    }
    return kRecoveryStatusOk;
}
