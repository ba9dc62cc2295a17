// The content commit worker (one thread, one job slot, guarded by one mutex that is never held
// during a commit) and the store writer with its exact publication: verify in memory, resume a
// matching partial stage, append the rest, commit.

#include "drav_native/content/commit_worker.h"

#include "drav_native/content/content_store.h"
#include "drav_native/content/host_sha256.h"
#include "drav_native/storage/storage_paths.h"
#include "store_files.h"

#include <pthread.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace drav_native {

// One job at a time: start sets `pending`, the thread swaps it for `ready`, and the poll that
// delivers the result clears `ready`. The identity, digest and total stay in place until then, so
// a poll can say which job it reports on.
struct ContentCommitWorker {
    ContentStoreContext store;  // its cancellation pair stays zero: worker commits never cancel
    pthread_t thread;
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    std::uint32_t stop;
    std::uint32_t pending;  // a job is in the slot and not yet finished
    std::uint32_t ready;    // a finished job waits to be polled
    std::uint8_t identity[32];
    std::uint8_t digest[32];
    std::uint64_t total;
    std::int32_t result;
};
// The same void pointer is read as a worker here and as a store context by the store functions,
// which holds only while both begin at one address.
static_assert(offsetof(ContentCommitWorker, store) == 0,
              "the worker is the content store group's context");

}  // namespace drav_native

namespace {

using namespace drav_native;
using namespace drav_native::content_store_detail;

// A store writer's own context: a normalised root and the cancellation pair of the one
// publication it runs at a time.
struct ContentStoreWriterContext {
    ContentStoreContext store;
};

void* contentCommitWorkerMain(void* argument) {
    auto* worker = static_cast<ContentCommitWorker*>(argument);
    pthread_mutex_lock(&worker->mutex);
    for (;;) {
        // `pending` is tested before `stop`, so a job accepted before the stop is still committed.
        // The loop also takes care of wake-ups without a cause.
        while (worker->pending == 0) {
            if (worker->stop != 0) {
                pthread_mutex_unlock(&worker->mutex);
                return nullptr;
            }
            pthread_cond_wait(&worker->condition, &worker->mutex);
        }
        // The job is copied so that the commit works on its own data once the mutex is released.
        // Meanwhile start answers busy and poll answers running, neither waiting for the commit.
        std::uint8_t identity[32];
        std::uint8_t digest[32];
        std::memcpy(identity, worker->identity, sizeof identity);
        std::memcpy(digest, worker->digest, sizeof digest);
        const std::uint64_t total = worker->total;
        pthread_mutex_unlock(&worker->mutex);

        const std::int32_t result =
            dravProductApplicationHostCommitContentStageV1(&worker->store, identity, digest, total);

        pthread_mutex_lock(&worker->mutex);
        // The result and both flags change under one lock; otherwise a poll could find neither
        // flag set and report idle for a job that just finished.
        worker->result = result;
        const bool stopping = worker->stop != 0;
        worker->pending = 0;
        worker->ready = 1;
        pthread_cond_broadcast(&worker->condition);
        if (stopping) {
            pthread_mutex_unlock(&worker->mutex);
            return nullptr;
        }
    }
}

// Publishes `bytes` as the request's package through the store functions of `context`.
std::int32_t contentStorePublishExact(ContentStoreContext& context, const std::uint8_t* identity,
                                      const std::uint8_t* digest, std::uint64_t total,
                                      const std::uint8_t* bytes) {
    // The bytes are hashed before the store is touched, so data that does not match its digest
    // leaves no stage behind. Cancellation is asked between chunks here and between pieces further
    // down.
    NetworkSha256Context hash;
    networkSha256Init(&hash);
    for (std::uint64_t at = 0; at < total; at += kHashChunk) {
        if (cancelled(context)) return kCancelled;
        networkSha256Update(&hash, bytes + at, total - at < kHashChunk ? total - at : kHashChunk);
    }
    std::uint8_t actual[32];
    networkSha256Final(&hash, actual);
    if (std::memcmp(actual, digest, sizeof actual) != 0) return kMismatch;

    std::uint64_t staged = 0;
    std::int32_t status =
        dravProductApplicationHostOpenContentStageV1(&context, identity, digest, total, &staged);
    if (status < 0) return status;
    if (status == kAlreadyPublished) return kAlreadyPublished;

    // A stage left by an earlier attempt is compared with the new bytes before it is used. If 4 of
    // 10 bytes are staged and match, the append below starts at offset 4; if they differ, the
    // stage is discarded and it starts at 0.
    if (staged > 0) {
        const std::unique_ptr<std::uint8_t[]> piece(new (std::nothrow) std::uint8_t[kMaxPiece]);
        if (piece == nullptr) return kCapacity;
        for (std::uint64_t at = 0; at < staged; at += kMaxPiece) {
            const std::uint64_t length = staged - at < kMaxPiece ? staged - at : kMaxPiece;
            if (cancelled(context)) return kCancelled;
            status = dravProductApplicationHostReadContentStoreRangeV1(
                &context, identity, digest, total, kAreaStaged, at, piece.get(), length);
            if (status != kOk) return status;
            if (std::memcmp(piece.get(), bytes + at, length) == 0) continue;
            // The stage holds other bytes: start it again from nothing.
            status =
                dravProductApplicationHostDiscardContentStageV1(&context, identity, digest, total);
            if (status != kOk) return status;
            status = dravProductApplicationHostOpenContentStageV1(&context, identity, digest, total,
                                                                  &staged);
            if (status < 0) return status;
            if (status == kAlreadyPublished) return kAlreadyPublished;
            // A reopened stage must be empty, or the new bytes would be appended after unknown
            // ones.
            if (staged != 0) return kMismatch;
            break;
        }
    }

    // A complete, matching stage makes this loop do nothing and goes straight to the commit.
    for (std::uint64_t at = staged; at < total; at += kMaxPiece) {
        if (cancelled(context)) return kCancelled;
        const std::uint64_t length = total - at < kMaxPiece ? total - at : kMaxPiece;
        std::uint64_t size = 0;
        status = dravProductApplicationHostAppendContentStageV1(&context, identity, digest, total,
                                                                at, bytes + at, length, &size);
        if (status != kOk) return status;
        // The stage must have grown by exactly this piece, otherwise the next offset would no
        // longer match its end.
        if (size != at + length) return kMismatch;
    }
    // The last point at which this function itself asks about cancellation before the commit.
    if (cancelled(context)) return kCancelled;
    return dravProductApplicationHostCommitContentStageV1(&context, identity, digest, total);
}

std::int32_t contentStoreWriterPublish(void* context, const std::uint8_t* identity,
                                       const std::uint8_t* digest, std::uint64_t total,
                                       const std::uint8_t* bytes, std::uint64_t byte_count,
                                       void* cancel_context,
                                       drav_entry_abi::HostCancelFnV1 cancel) {
    // The byte count must equal the total, because the loops of contentStorePublishExact read
    // `total` bytes from `bytes`.
    if (context == nullptr || identity == nullptr || digest == nullptr || bytes == nullptr ||
        !total_ok(total) || byte_count != total)
        return kInvalid;
    auto* writer = static_cast<ContentStoreWriterContext*>(context);
    // The pair sits in the writer's shared context, so two publications through one writer must
    // not overlap.
    writer->store.cancel_context = cancel_context;
    writer->store.cancel = cancel;
    const std::int32_t status =
        contentStorePublishExact(writer->store, identity, digest, total, bytes);
    // Cleared on success and failure alike, so the caller's pointer is not kept beyond the call.
    writer->store.cancel_context = nullptr;
    writer->store.cancel = nullptr;
    return status;
}

// Frees the writer's context, which has its own copy of the root; the worker it came from is not
// affected.
void content_store_writer_release(void* context) {
    delete static_cast<ContentStoreWriterContext*>(context);
}

}  // namespace

extern "C" ContentCommitWorker* dravProductApplicationContentCommitWorkerCreate(const char* root) {
    // The braces zero all flags and the root. A null root is accepted and leaves the root empty,
    // for which acquiring a writer answers kNoRoot.
    auto* worker = new (std::nothrow) ContentCommitWorker{};
    if (worker == nullptr) return nullptr;
    if (root != nullptr &&
        dravApplicationPathCopy(worker->store.root, sizeof worker->store.root, root) != 1) {
        delete worker;
        return nullptr;
    }
    if (pthread_mutex_init(&worker->mutex, nullptr) != 0) {
        delete worker;
        return nullptr;
    }
    if (pthread_cond_init(&worker->condition, nullptr) != 0) {
        pthread_mutex_destroy(&worker->mutex);
        delete worker;
        return nullptr;
    }
    // Comes after everything the thread uses has been set up. Each failure path undoes the earlier
    // steps in reverse order.
    if (pthread_create(&worker->thread, nullptr, contentCommitWorkerMain, worker) != 0) {
        pthread_cond_destroy(&worker->condition);
        pthread_mutex_destroy(&worker->mutex);
        delete worker;
        return nullptr;
    }
    // A name that does not stick is no reason to fail.
    (void)pthread_setname_np(worker->thread, "drav-commit");
    return worker;
}

extern "C" void dravProductApplicationContentCommitWorkerDestroy(ContentCommitWorker* worker) {
    if (worker == nullptr) return;
    pthread_mutex_lock(&worker->mutex);
    worker->stop = 1;
    pthread_cond_broadcast(&worker->condition);
    // Unlocked before the join, because the thread needs the mutex to see the stop. The join waits
    // for a commit already accepted, whose result is then lost; the caller must not use the worker
    // afterwards.
    pthread_mutex_unlock(&worker->mutex);
    pthread_join(worker->thread, nullptr);
    pthread_cond_destroy(&worker->condition);
    pthread_mutex_destroy(&worker->mutex);
    delete worker;
}

extern "C" const char* dravProductApplicationContentCommitWorkerRoot(
    const ContentCommitWorker* worker) {
    // Points into the worker, so it is valid until the worker is destroyed.
    return worker == nullptr ? nullptr : worker->store.root;
}

extern "C" std::int32_t dravProductApplicationHostStartContentCommitV1(void* context,
                                                                       const std::uint8_t* identity,
                                                                       const std::uint8_t* digest,
                                                                       std::uint64_t total) {
    if (context == nullptr || identity == nullptr || digest == nullptr || !total_ok(total))
        return kInvalid;
    auto* worker = static_cast<ContentCommitWorker*>(context);
    if (pthread_mutex_lock(&worker->mutex) != 0) return kIo;
    // A finished job that was not polled also counts as busy, so its result cannot be overwritten
    // by the next one.
    if (worker->stop != 0 || worker->pending != 0 || worker->ready != 0) {
        pthread_mutex_unlock(&worker->mutex);
        return kBusy;
    }
    std::memcpy(worker->identity, identity, sizeof worker->identity);
    std::memcpy(worker->digest, digest, sizeof worker->digest);
    worker->total = total;
    worker->result = 0;
    worker->pending = 1;
    pthread_cond_signal(&worker->condition);
    pthread_mutex_unlock(&worker->mutex);
    return kOk;
}

extern "C" std::int32_t dravProductApplicationHostPollContentCommitV1(
    void* context, std::uint8_t* out_identity, std::uint8_t* out_digest, std::uint64_t* out_total,
    std::int32_t* out_result, std::int32_t* out_state) {
    if (context == nullptr || out_identity == nullptr || out_digest == nullptr ||
        out_total == nullptr || out_result == nullptr || out_state == nullptr)
        return kInvalid;
    // Cleared first, so an idle answer or a failed lock leaves zeros rather than old values.
    std::memset(out_identity, 0, 32);
    std::memset(out_digest, 0, 32);
    *out_total = 0;
    *out_result = 0;
    *out_state = drav_entry_abi::kContentCommitIdle;
    auto* worker = static_cast<ContentCommitWorker*>(context);
    if (pthread_mutex_lock(&worker->mutex) != 0) return kIo;
    if (worker->pending != 0 || worker->ready != 0) {
        std::memcpy(out_identity, worker->identity, sizeof worker->identity);
        std::memcpy(out_digest, worker->digest, sizeof worker->digest);
        *out_total = worker->total;
        if (worker->ready != 0) {
            *out_result = worker->result;
            *out_state = drav_entry_abi::kContentCommitFinished;
            // Delivering the result empties the slot: the next poll reports idle, and start
            // accepts a job again.
            worker->ready = 0;
            std::memset(worker->identity, 0, sizeof worker->identity);
            std::memset(worker->digest, 0, sizeof worker->digest);
            worker->total = 0;
            worker->result = 0;
        } else {
            *out_state = drav_entry_abi::kContentCommitRunning;
        }
    }
    pthread_mutex_unlock(&worker->mutex);
    return kOk;
}

extern "C" std::int32_t dravProductApplicationHostAcquireContentStoreWriterV1(
    void* context, drav_entry_abi::RawContentStoreWriterV1* writer) {
    if (writer == nullptr) return kInvalid;
    // Zeroed before the other checks, so a failed call leaves null function pointers and no
    // context.
    std::memset(writer, 0, sizeof *writer);
    if (context == nullptr) return kInvalid;
    const auto* worker = static_cast<const ContentCommitWorker*>(context);
    if (worker->store.root[0] == '\0') return kNoRoot;
    // Each writer gets a context of its own, so its cancellation pair does not reach the worker's
    // commits or other writers.
    auto* writer_context = new (std::nothrow) ContentStoreWriterContext{};
    if (writer_context == nullptr) return kCapacity;
    // A root of blanks is no usable root either, as every store function would answer.
    if (contentStoreCopyRoot(worker->store.root, writer_context->store.root) != 1) {
        delete writer_context;
        return kNoRoot;
    }
    writer->version = drav_entry_abi::kRecordVersion;
    writer->size = sizeof *writer;
    // Ownership passes to the record's holder, who gives the context back through `release`.
    writer->context = writer_context;
    writer->publish = &contentStoreWriterPublish;
    writer->release = &content_store_writer_release;
    return kOk;
}
