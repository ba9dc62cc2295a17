#pragma once
// The content commit worker: one thread with one job slot that commits stages of the content
// store off the main thread, and the store writer that product worker threads publish whole
// packages through. The worker's first member is its store context, so the worker itself is the
// context of the content store group.

#include "drav_entry_abi/content_records_v1.h"

#include <cstdint>

namespace drav_native {

struct ContentCommitWorker;

}  // namespace drav_native

extern "C" {

// A worker over `root` (null or empty: every commit answers -1). Null when the root cannot be
// copied or the thread cannot be started.
drav_native::ContentCommitWorker* dravProductApplicationContentCommitWorkerCreate(const char* root);
// Finishes a pending job, joins the thread and frees the worker. Null does nothing.
void dravProductApplicationContentCommitWorkerDestroy(drav_native::ContentCommitWorker* worker);
// The worker's store root (its context's first field).
const char* dravProductApplicationContentCommitWorkerRoot(
    const drav_native::ContentCommitWorker* worker);

// 0 accepted; -2 invalid; -3 lock failure; -9 a job pending, a result not yet polled, or stopping.
std::int32_t dravProductApplicationHostStartContentCommitV1(void* worker,
                                                            const std::uint8_t* identity,
                                                            const std::uint8_t* digest,
                                                            std::uint64_t total);
// 0 with a state: 0 idle (every output zero), 1 running (the job's request), 2 finished (the
// request and the commit's status; the slot is empty afterwards). -2 invalid, -3 lock failure.
std::int32_t dravProductApplicationHostPollContentCommitV1(void* worker, std::uint8_t* out_identity,
                                                           std::uint8_t* out_digest,
                                                           std::uint64_t* out_total,
                                                           std::int32_t* out_result,
                                                           std::int32_t* out_state);
// Fills a writer record {1, 32, context, publish, release}. 0; -1 no root; -2 invalid; -8 no
// memory. The record is zero on every failure.
std::int32_t dravProductApplicationHostAcquireContentStoreWriterV1(
    void* worker, drav_entry_abi::RawContentStoreWriterV1* writer);

}  // extern "C"
